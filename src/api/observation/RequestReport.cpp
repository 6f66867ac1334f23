/*
 * Reduces replies and request bodies to the short values a report carries. DallaRisposta sends the
 * Status text it finds through EtichettaStatus, which keeps the labels few.
 */
#include "api/observation/RequestReport.h"

#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

#include "api/engine/JsonForm.h"

namespace corvan {

std::string EtichettaStatus(std::string_view valore) {
  // Only short numeric codes become label values.
  if (valore.empty() || valore.size() > 4) return "other";
  // A minus needs a digit after it: "-1" passes, "-" gives "other".
  for (std::size_t i = 0; i < valore.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(valore[i])) && !(i == 0 && valore[i] == '-' && valore.size() > 1))
      return "other";
  return std::string(valore);
}

std::int32_t UtenteDelCorpo(const JsonBody& body) {
  const JsonBody::Member* utente = body.Find("UtenteId");
  // 3000000000 does not fit 32 bits, so "UserId" is read instead.
  if (utente && utente->integer && *utente->integer >= std::numeric_limits<std::int32_t>::min() &&
      *utente->integer <= std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(*utente->integer);
  return body.UserCode("UserId");
}

void DallaRisposta(const WebReply& reply, RequestReport& resoconto) {
  static constexpr std::string_view kMembro = "\"Status\":\"";
  resoconto.status = "none";
  // A text search: the first match at any depth counts, and a numeric Status or a space after the
  // colon leaves "none".
  if (const auto inizio = reply.body.find(kMembro); inizio != std::string::npos) {
    const auto da = inizio + kMembro.size();
    const auto a = reply.body.find('"', da);
    resoconto.status = a == std::string::npos ? "other" : EtichettaStatus(std::string_view(reply.body).substr(da, a - da));
  }
  resoconto.messaggio.clear();
  // Without exceptions, a body that is not JSON parses to a discarded value, which is no object.
  auto j = nlohmann::json::parse(reply.body, nullptr, false);
  if (!j.is_object()) return;
  for (const char* membro : {"Messaggio", "message"}) {
    auto it = j.find(membro);
    if (it != j.end() && it->is_string() && !it->get<std::string>().empty()) {
      resoconto.messaggio = it->get<std::string>();
      return;
    }
  }
}

}  // namespace corvan
