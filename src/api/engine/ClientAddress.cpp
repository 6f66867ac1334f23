/*
 * Works out which address a request really comes from when proxies stand in between. Settings,
 * peer and header entries all pass through NormalizedAddress, so that trust can be decided by
 * comparing plain strings. ProxyFidati builds the trusted list once normalised, and
 * ResolveClientAddress uses it to walk the forwarded chain. ForwardedForReadable applies the same
 * entry and size limits as that walk.
 */
#include "api/engine/ClientAddress.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace corvan {

namespace {

// Trims blanks and tabs. The result is a view into the caller's text and lives no longer than it.
std::string_view Spazi(std::string_view s) {
  const auto inizio = s.find_first_not_of(" \t");
  if (inizio == std::string_view::npos) return {};
  const auto fine = s.find_last_not_of(" \t");
  return s.substr(inizio, fine - inizio + 1);
}

// A port by its shape only: one to five digits. The value is not compared with a range, as the
// port is dropped.
bool SoloCifre(std::string_view s) {
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Exact comparison, so both sides must already be in the normalised form.
bool Fidato(const std::vector<std::string>& fidati, const std::string& indirizzo) {
  return std::find(fidati.begin(), fidati.end(), indirizzo) != fidati.end();
}

}  // namespace

std::string NormalizedAddress(std::string_view testo) {
  std::string_view t = Spazi(testo);
  if (t.empty() || t.size() > 64) return {};
  if (t.front() == '[') {
    // "[v6]:80" has its bracket at 3: ":80" passes as a port and the two characters "v6" remain.
    const auto chiusa = t.find(']');
    if (chiusa == std::string_view::npos) return {};
    const std::string_view dopo = t.substr(chiusa + 1);
    if (!dopo.empty() && !(dopo.front() == ':' && SoloCifre(dopo.substr(1)))) return {};
    t = t.substr(1, chiusa - 1);
  } else if (std::count(t.begin(), t.end(), ':') == 1) {
    // a.b.c.d:port
    const auto duepunti = t.find(':');
    // Exactly one colon means IPv4 with a port, since an IPv6 address has at least two.
    if (!SoloCifre(t.substr(duepunti + 1))) return {};
    t = t.substr(0, duepunti);
  }
  // Zone ids ("fe80::1%eth0") name an interface of the sender, not an address.
  if (t.find('%') != std::string_view::npos) return {};
  // With an error code, make_address reports bad text here instead of throwing.
  boost::system::error_code errore;
  const auto indirizzo = boost::asio::ip::make_address(std::string(t), errore);
  if (errore) return {};
  if (indirizzo.is_v6() && indirizzo.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, indirizzo.to_v6()).to_string();
  return indirizzo.to_string();
}

std::vector<std::string> ProxyFidati(std::string_view impostazione, std::vector<std::string>* scartati) {
  std::vector<std::string> fidati;
  std::size_t i = 0;
  while (i < impostazione.size()) {
    const auto fine = impostazione.find_first_of(",; \t", i);
    const std::string_view voce = impostazione.substr(i, fine == std::string_view::npos ? std::string_view::npos : fine - i);
    // Two separators in a row, as in ", ", give an empty entry, which is skipped and not reported.
    if (!voce.empty()) {
      std::string normale = NormalizedAddress(voce);
      if (normale.empty()) {
        if (scartati) scartati->emplace_back(voce);
      } else if (!Fidato(fidati, normale)) {
        fidati.push_back(std::move(normale));
      }
    }
    // Needed before the step below: npos + 1 wraps to 0 and would start the scan again.
    if (fine == std::string_view::npos) break;
    i = fine + 1;
  }
  return fidati;
}

bool ForwardedForReadable(std::string_view xForwardedFor) {
  if (xForwardedFor.size() > kMaxForwardedBytes) return false;
  std::size_t voci = 0;
  std::size_t i = 0;
  for (;;) {
    const auto virgola = xForwardedFor.find(',', i);
    const std::string_view voce =
        xForwardedFor.substr(i, virgola == std::string_view::npos ? std::string_view::npos : virgola - i);
    // An empty entry counts as unreadable, so an empty header, a doubled comma or a trailing one
    // gives false.
    if (NormalizedAddress(voce).empty() || ++voci > kMaxForwardedHops) return false;
    if (virgola == std::string_view::npos) return true;
    i = virgola + 1;
  }
}

std::string ResolveClientAddress(const std::vector<std::string>& proxyFidati, std::string_view peer,
                            std::string_view xForwardedFor) {
  std::string pari = NormalizedAddress(peer);
  // A peer that cannot be parsed is returned as it came.
  if (pari.empty()) pari = std::string(peer);
  if (!Fidato(proxyFidati, pari)) return pari;
  if (Spazi(xForwardedFor).empty() || xForwardedFor.size() > kMaxForwardedBytes) return pari;

  std::vector<std::string> catena;
  std::size_t i = 0;
  for (;;) {
    const auto virgola = xForwardedFor.find(',', i);
    const std::string_view voce =
        xForwardedFor.substr(i, virgola == std::string_view::npos ? std::string_view::npos : virgola - i);
    std::string normale = NormalizedAddress(voce);
    // One bad entry, or a 33rd one, discards the whole chain, even if the entries on its right
    // were good.
    if (normale.empty() || catena.size() == kMaxForwardedHops) return pari;
    catena.push_back(std::move(normale));
    if (virgola == std::string_view::npos) break;
    i = virgola + 1;
  }
  // With P and Q trusted, peer P and header "X, C, Q": Q is skipped and C returned; X, further
  // left, is never considered.
  for (auto it = catena.rbegin(); it != catena.rend(); ++it)
    if (!Fidato(proxyFidati, *it)) return *it;
  // Every hop is a proxy of ours: the first one is where the request came in.
  return catena.front();
}

}  // namespace corvan
