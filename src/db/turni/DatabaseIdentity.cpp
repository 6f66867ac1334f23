/*
 * Builds a text naming a database by its server machine and the file name the server reports, so
 * that different connection strings for it can agree. SplitConnection cuts the string into server
 * part, host and path; ServerMachine turns the host into a name, with one word for the local forms
 * it knows; DatabaseIdentity joins that to the file name, which it queries once and keeps in the
 * attachment's StatementCache when there is one.
 */
#include "db/turni/DatabaseIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/pool/StatementCache.h"
#include "db/Transaction.h"
#include "db/turni/TurniSql.h"

namespace corvan {

namespace {

constexpr const char* kMacchinaLocale = "local";

std::string Minuscolo(std::string_view testo) {
  std::string out(testo);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string Maiuscolo(std::string_view testo) {
  std::string out(testo);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// Expects the host in lower case, as SplitConnection returns it.
bool QuestaMacchina(const std::string& host) {
  if (host.empty() || host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  if (host.rfind("127.", 0) == 0) return true;
  std::array<char, 256> nome{};
  // One byte less than the array, so the text stays ended by a zero even if cut.
  if (::gethostname(nome.data(), nome.size() - 1) == 0) {
    const std::string proprio = Minuscolo(nome.data());
    // On a machine named "srv", both "srv" and "srv.lan" match; the added dot keeps "srv2" out.
    if (!proprio.empty() && (host == proprio || host.rfind(proprio + ".", 0) == 0)) return true;
  }
  return false;
}

// A name the server reports in Windows form is compared without letter case.
bool FormaWindows(std::string_view nome) {
  if (nome.size() >= 2 && nome[0] == '\\' && nome[1] == '\\') return true;
  return nome.size() >= 3 && std::isalpha(static_cast<unsigned char>(nome[0])) && nome[1] == ':' &&
         (nome[2] == '\\' || nome[2] == '/');
}

}  // namespace

// Server part and path, joined, give back the text ForClient returned, in every branch; only the
// host is put in lower case.
ConnectionParts SplitConnection(std::string_view stringa) {
  const std::string s = Database::ForClient(std::string(stringa));
  const std::string_view tutto(s);
  // URL forms: "inet://host[:port]/path", "inet4://", "inet6://", "xnet://path".
  const auto schema = tutto.find("://");
  if (schema != std::string_view::npos) {
    const std::string protocollo = Minuscolo(tutto.substr(0, schema));
    const std::string_view resto = tutto.substr(schema + 3);
    if (protocollo == "xnet") return {std::string(tutto.substr(0, schema + 3)), {}, std::string(resto)};
    const auto barra = resto.find('/');
    std::string_view host = resto.substr(0, barra);
    const std::string server(tutto.substr(0, schema + 3 + (barra == std::string_view::npos ? resto.size() : barra + 1)));
    const std::string percorso(barra == std::string_view::npos ? std::string_view{} : resto.substr(barra + 1));
    if (!host.empty() && host.front() == '[') {
      const auto chiusa = host.find(']');
      host = host.substr(1, chiusa == std::string_view::npos ? host.size() - 1 : chiusa - 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    return {server, Minuscolo(host), percorso};
  }
  // "[ipv6]/port:path" or "[ipv6]:path".
  if (!tutto.empty() && tutto.front() == '[') {
    const auto chiusa = tutto.find(']');
    // Searched from the bracket on, as the address has colons of its own: "[::1]/3050:/a.fdb" is
    // cut after "3050:".
    const auto duepunti = chiusa == std::string_view::npos ? chiusa : tutto.find(':', chiusa);
    if (duepunti == std::string_view::npos) return {{}, {}, s};
    return {std::string(tutto.substr(0, duepunti + 1)), Minuscolo(tutto.substr(1, chiusa - 1)),
            std::string(tutto.substr(duepunti + 1))};
  }
  const auto duepunti = tutto.find(':');
  // No colon, or a drive letter ("C:\..."): a path of this machine's engine.
  if (duepunti == std::string_view::npos || duepunti <= 1) return {{}, {}, s};
  std::string_view host = tutto.substr(0, duepunti);
  if (host.find('\\') != std::string_view::npos) return {{}, {}, s};
  const auto barra = host.find('/');
  if (barra != std::string_view::npos) {
    // Only "host/port" has a slash before the colon; "/a/b:c" is a path.
    const std::string_view porta = host.substr(barra + 1);
    // "srv/3050:/a.fdb" passes with host "srv"; a slash at position 0 or a port that is not all
    // digits makes the whole text a path.
    const bool conPorta = barra > 0 && !porta.empty() &&
                          std::all_of(porta.begin(), porta.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!conPorta) return {{}, {}, s};
    host = host.substr(0, barra);
  }
  return {std::string(tutto.substr(0, duepunti + 1)), Minuscolo(host), std::string(tutto.substr(duepunti + 1))};
}

std::string ServerMachine(std::string_view stringa) {
  const ConnectionParts parti = SplitConnection(stringa);
  if (parti.server.empty() || Minuscolo(parti.server) == "xnet://") return kMacchinaLocale;
  return QuestaMacchina(parti.host) ? kMacchinaLocale : parti.host;
}

std::string DatabaseIdentity(Database& db) {
  StatementCache* kept = db.Statements();
  std::string nome;
  if (kept && kept->DatabaseName()) {
    nome = *kept->DatabaseName();
  } else {
    Transaction tr(db, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement st(db, tr, turni_sql::kDatabaseName);
    st.ExecuteFirstRow();
    nome = st.AsTrimmed("NOME");
    st.Close();
    tr.Commit();
    if (kept) kept->SetDatabaseName(nome);
  }
  // Done after the raw name was kept, so a cached name goes through here too: "c:\dati\a.fdb"
  // becomes "C:\DATI\A.FDB", while "/dati/a.fdb" keeps its case.
  if (FormaWindows(nome)) nome = Maiuscolo(nome);
  return ServerMachine(db.ConnectionString()) + "|" + nome;
}

std::string CodeInKey(std::string_view codice) {
  // "AB  " and "AB" give the same result; only blanks at the end go, and a text of blanks alone
  // becomes empty.
  const auto fine = codice.find_last_not_of(' ');
  return std::string(fine == std::string_view::npos ? std::string_view{} : codice.substr(0, fine + 1));
}

}  // namespace corvan
