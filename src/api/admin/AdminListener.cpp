/*
 * Answers administration requests on a port of its own. Read turns the service settings into a
 * Settings; Start checks the address and the password hash before it builds the pages and the
 * server on top of them; Stop takes the server down. For a request, Check looks at method and
 * Host, and Serve asks for the password where one is needed and picks the answer by path. Listener
 * and pages share one State: requests read the address and the password flag without a lock, so
 * both are set before the server starts, while the probe answer and the verified digests change
 * later under mutexes.
 */
#include "api/admin/AdminListener.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>
#include <Poco/SHA2Engine.h>

#include <boost/asio/ip/address.hpp>

#include <deque>
#include <sstream>
#include <mutex>
#include <stdexcept>

#include "api/engine/Engine.h"
#include "api/engine/JsonForm.h"
#include "api/transport/HttpServer.h"
#include "api/transport/Site.h"
#include "api/observation/Observer.h"
#include "api/admin/StatusPage.h"
#include "api/admin/StatusPassword.h"
#include "api/admin/Throttle.h"
#include "base/CaseInsensitive.h"
#include "base/Metrics.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "utenti/SondaDirectory.h"

namespace corvan {

struct AdminListener::State {
  State(Observer& o, Settings i, std::shared_ptr<Throttle> r)
      : osservatorio(o), impostazioni(std::move(i)), rallentatore(std::move(r)) {}

  Observer& osservatorio;
  Settings impostazioni;
  boost::asio::ip::address indirizzo;  // the listen address
  std::shared_ptr<Throttle> rallentatore;
  bool chiedePassword = false;

  // Digests of Authorization headers already verified, so that a page that
  // refreshes every few seconds does not pay for the key derivation each time.
  std::mutex verificateLock;
  std::deque<std::string> verificate;
  static constexpr std::size_t kVerificate = 16;
  // One password try at a time, from the throttle's verdict to its outcome:
  // a key derivation costs most of a second of one core, and the throttle
  // counts every failure before it lets the next try through.
  std::mutex tentativoLock;

  // The last answer of the probe, reused for a short while by the page.
  std::mutex sondaLock;
  // Taken when the answer arrived, and meaningful only once sondaFatta is true.
  std::chrono::steady_clock::time_point sondaQuando;
  EsitoSonda sonda;
  bool sondaFatta = false;

  // With `fresca` the probe is run in any case; without it an answer less than five seconds old is
  // returned. Either way a new answer is stored, so a readiness check also renews what the status
  // page shows.
  EsitoSonda Sonda(bool fresca) {
    if (!fresca) {
      std::lock_guard g(sondaLock);
      if (sondaFatta && std::chrono::steady_clock::now() - sondaQuando < std::chrono::seconds(5)) return sonda;
    }
    // Run with sondaLock free: the probe can take up to probeWait, and page requests that only
    // want the stored answer must not wait for it. Two requests that both find the answer too old
    // may therefore both probe, and the last to finish is the one kept.
    EsitoSonda esito = SondaDirectory::VerificaEntro(impostazioni.probeWait);
    std::lock_guard g(sondaLock);
    sonda = esito;
    sondaQuando = std::chrono::steady_clock::now();
    sondaFatta = true;
    return esito;
  }
};

namespace {

// The result is the 32 raw bytes, not hex: good for comparing, not for printing.
std::string Digest(const std::string& testo) {
  Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
  sha.update(testo);
  const auto& d = sha.digest();
  return std::string(d.begin(), d.end());
}

// Sets status, type and body but only appends to the fields, so a header added before the call
// (Allow, WWW-Authenticate, the page's policy) stays in the answer.
void Invia(transport::Outgoing& out, int codice, const std::string& tipo, std::string corpo) {
  out.web.status = codice;
  out.web.contentType = tipo;
  out.web.body = std::move(corpo);
  out.fields.emplace_back("Cache-Control", "no-store");
  out.fields.emplace_back("X-Content-Type-Options", "nosniff");
}

void InviaJson(transport::Outgoing& out, int codice, const Json& corpo) {
  Invia(out, codice, kJsonContentType, DumpJson(corpo));
}

// The password of a basic Authorization field; false when it is not one.
bool PasswordDi(const std::string& intestazione, std::string& password) {
  static const std::string kBasic = "basic ";
  // The scheme is matched without regard to case, and `<=` also turns away a field that ends right
  // after "basic ".
  if (intestazione.size() <= kBasic.size() || !EqualsNoCase(intestazione.substr(0, kBasic.size()), kBasic))
    return false;
  std::string chiaro;
  try {
    std::istringstream codificato(intestazione.substr(kBasic.size()));
    Poco::Base64Decoder decoder(codificato);
    std::ostringstream uscita;
    uscita << decoder.rdbuf();
    chiaro = uscita.str();
  } catch (const Poco::Exception&) {
    return false;
  }
  // Split at the first colon, since a password may hold colons itself: "anna:a:b" gives the
  // password "a:b". The user name is dropped unread.
  const auto duepunti = chiaro.find(':');
  if (duepunti == std::string::npos) return false;
  password = chiaro.substr(duepunti + 1);
  return true;
}

// The host part of a Host field: without its port, an IPv6 literal without
// its brackets.
std::string HostSenzaPorta(const std::string& host) {
  // "[::1]:8081" gives "::1". Without the closing bracket the text comes back whole, and then
  // fails to parse as an address in HostAmmesso.
  if (!host.empty() && host.front() == '[') {
    const auto chiusa = host.find(']');
    return chiusa == std::string::npos ? host : host.substr(1, chiusa - 1);
  }
  const auto duepunti = host.find(':');
  if (duepunti != std::string::npos && host.find(':', duepunti + 1) == std::string::npos)
    return host.substr(0, duepunti);
  return host;
}

}  // namespace

// The administration pages as a site of the transport.
class AdminListener::Pages final : public transport::Site {
 public:
  explicit Pages(std::shared_ptr<AdminListener::State> stato) : stato_(std::move(stato)) {}

  bool Check(transport::Incoming& in, transport::Outgoing& out) override {
    // HEAD is recognised by its own flag rather than by the method text.
    if (in.web.method != "GET" && !in.head) {
      out.fields.emplace_back("Allow", "GET, HEAD");
      out.close = true;
      InviaJson(out, 405, Json{{"errore", "Only GET and HEAD are served here"}});
      return false;
    }
    // On loopback the pages answer only to names of this machine: a page of
    // another site that a browser reaches through a name rebound to loopback
    // carries that site's name.
    if (!stato_->chiedePassword && !HostAmmesso(in.host)) {
      ServiceLog().warning("Administration listener: request for another host refused");
      out.close = true;
      InviaJson(out, 421, Json{{"errore", "Not a name of this listener"}});
      return false;
    }
    return true;
  }

  void Serve(transport::Incoming& in, transport::Outgoing& out) override {
    try {
      Servi(in, out);
    } catch (const std::exception& e) {
      ServiceLog().error("Administration listener: %s", std::string(e.what()));
      // Starts again from an empty answer, because Servi may have added fields before it threw.
      // The reason goes to the log only; the client gets a fixed text.
      out = transport::Outgoing{};
      InviaJson(out, 500, Json{{"errore", "Internal error"}});
    }
  }

 private:
  bool HostAmmesso(const std::string& host) const {
    const std::string nome = HostSenzaPorta(host);
    if (EqualsNoCase(nome, "localhost")) return true;
    boost::system::error_code errore;
    // Compared as addresses, not as text, so another spelling of the same IPv6 address still
    // matches. An empty or unparsable name sets `errore` and is refused.
    const auto indirizzo = boost::asio::ip::make_address(nome, errore);
    return !errore && indirizzo == stato_->indirizzo;
  }

  void Servi(transport::Incoming& in, transport::Outgoing& out) {
    // Comes before the path is looked at: without the password even an unknown path answers 401,
    // not 404, and the health paths need it too.
    if (stato_->chiedePassword && !Autorizzato(in, out)) return;
    const std::string& percorso = in.web.path;
    Observer& o = stato_->osservatorio;
    if (percorso == "/salute/vivo") {
      InviaJson(out, 200, Json{{"stato", "vivo"}});
    } else if (percorso == "/salute/pronto") {
      // The supervisor acts on this answer, so it is never a stored one.
      const EsitoSonda esito = stato_->Sonda(true);
      if (esito.pronto)
        InviaJson(out, 200, Json{{"stato", "pronto"}});
      else
        InviaJson(out, 503, Json{{"stato", "non pronto"}, {"motivo", esito.motivo}});
    } else if (percorso == "/metrics" && o.Rules().metrics) {
      // Reached only when the rules have metrics on; otherwise "/metrics" falls through to the
      // 404.
      Invia(out, 200, "text/plain; version=0.0.4; charset=utf-8", o.MetricsText());
    } else if (percorso == "/stato.json") {
      Json stato = o.Status();
      const EsitoSonda esito = stato_->Sonda(false);
      stato["versione"] = stato_->impostazioni.version;
      stato["directory"] = Json{{"pronto", esito.pronto}, {"motivo", esito.motivo}};
      InviaJson(out, 200, stato);
    } else if (percorso == "/") {
      // 'self' admits the page's own script, style sheet and requests for data and nothing inline,
      // so script or style written into the HTML would be blocked by the browser.
      out.fields.emplace_back(
          "Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; base-uri 'none'; "
          "form-action 'none'; frame-ancestors 'none'");
      Invia(out, 200, kHtmlContentType, kStatusPageHtml);
    } else if (percorso == "/pagina.js") {
      Invia(out, 200, "text/javascript;charset=utf-8", kStatusPageJs);
    } else if (percorso == "/pagina.css") {
      Invia(out, 200, "text/css;charset=utf-8", kStatusPageCss);
    } else {
      InviaJson(out, 404, Json{{"errore", "Not found"}});
    }
  }

  bool Autorizzato(transport::Incoming& in, transport::Outgoing& out) {
    const std::string& indirizzo = in.peer;
    // Fills in the refusal and returns false, so that a caller can return its result directly. The
    // 401 carries the challenge that makes a browser ask for the password.
    auto rifiuta = [&](int codice, const char* testo) {
      if (codice == 401) out.fields.emplace_back("WWW-Authenticate", "Basic realm=\"CorvanTermSrv\", charset=\"UTF-8\"");
      if (codice == 429) out.fields.emplace_back("Retry-After", "5");
      InviaJson(out, codice, Json{{"errore", testo}});
      return false;
    };
    const std::string& intestazione = in.authorization;
    if (intestazione.empty()) return rifiuta(401, "Authentication required");
    // Taken over the whole field, user name included: the same password under another user name is
    // verified afresh.
    const std::string digest = Digest(intestazione);
    auto giaVerificata = [&] {
      std::lock_guard g(stato_->verificateLock);
      for (const auto& v : stato_->verificate)
        if (v == digest) return true;
      return false;
    };
    // A field verified before passes here without touching the throttle or waiting behind another
    // client's key derivation.
    if (giaVerificata()) return true;
    std::lock_guard tentativo(stato_->tentativoLock);
    if (giaVerificata()) return true;  // verified while this one waited its turn
    // Returns before Outcome, so a try refused here does not count as a further failure and does
    // not lengthen the wait.
    if (!stato_->rallentatore->Allowed(indirizzo)) {
      metrics::StatusLoginThrottled();
      return rifiuta(429, "Too many failed tries; retry later");
    }
    std::string password;
    // A field that is not basic authentication skips the costly derivation but still counts as a
    // failed try below. A request with no field at all has left earlier and counts as nothing.
    const bool giusta = PasswordDi(intestazione, password) &&
                        VerifyStatusPassword(password, stato_->impostazioni.hashPassword);
    stato_->rallentatore->Outcome(indirizzo, giusta);
    if (!giusta) {
      metrics::StatusLoginFailed();
      ServiceLog().warning("Administration listener: wrong password from %s", indirizzo);
      return rifiuta(401, "Authentication required");
    }
    // Taken while tentativoLock is held; any new code that needs both must keep this order. The
    // second look above, under that same lock, keeps a digest from being stored twice.
    std::lock_guard g(stato_->verificateLock);
    stato_->verificate.push_back(digest);
    // The seventeenth digest pushes out the oldest, whose owner simply pays for one more
    // derivation at the next request.
    if (stato_->verificate.size() > AdminListener::State::kVerificate) stato_->verificate.pop_front();
    return true;
  }

  std::shared_ptr<AdminListener::State> stato_;
};

namespace {
}  // namespace

AdminListener::Settings AdminListener::Read(const ServiceSettings& parametri, std::uint16_t portaTerminali) {
  Settings i;
  // A terminals' port of 8080 gives 8081. 65535 is singled out because one more does not fit in 16
  // bits.
  const std::uint16_t predefinita =
      (portaTerminali == 0 || portaTerminali == 65535) ? 0 : static_cast<std::uint16_t>(portaTerminali + 1);
  if (EqualsNoCase(parametri.Text("PortaAmministrazione"), "auto")) {
    // The port stays 0, as it does when the listener is off; only this flag tells the two apart.
    i.anyPort = true;
  } else {
    // Read as a wide integer so that the range is checked before narrowing: 70000 falls back to
    // the default instead of wrapping to 4464.
    const long long porta = parametri.Integer("PortaAmministrazione", predefinita);
    i.port = (porta >= 0 && porta <= 65535) ? static_cast<std::uint16_t>(porta) : predefinita;
  }
  i.address = parametri.Text("IndirizzoAmministrazione", i.address);
  // Covers a setting that is present but empty.
  if (i.address.empty()) i.address = "127.0.0.1";
  i.hashPassword = parametri.Text("PasswordStato");
  i.limits = FrontDoorLimits::FromSettings(parametri);
  return i;
}

AdminListener::AdminListener(Observer& osservatorio, Settings impostazioni,
                             std::shared_ptr<Throttle> rallentatore)
    : state_(std::make_shared<State>(osservatorio, std::move(impostazioni), std::move(rallentatore))) {
  // Autorizzato uses the throttle without a null check, so one must exist from here on.
  if (!state_->rallentatore) state_->rallentatore = std::make_shared<AddressThrottle>();
}

AdminListener::~AdminListener() { Stop(); }

void AdminListener::Start() {
  boost::system::error_code errore;
  state_->indirizzo = boost::asio::ip::make_address(state_->impostazioni.address, errore);
  if (errore) throw std::runtime_error("IndirizzoAmministrazione is not an IP address");
  state_->chiedePassword = !state_->indirizzo.is_loopback();
  // Examined on loopback too, but a bad hash stops the start only where a password will be asked
  // for.
  const StatusPasswordHashForm forma = ExamineStatusPasswordHash(state_->impostazioni.hashPassword);
  if (state_->chiedePassword && forma == StatusPasswordHashForm::TooManyIterations)
    throw std::runtime_error("PasswordStato asks for more than " + std::to_string(kMaxStatusPasswordIterations) +
                             " iterations; make it again with corvantermsrv --hash-password");
  if (state_->chiedePassword && forma != StatusPasswordHashForm::Valid)
    throw std::runtime_error(
        "an address other than loopback needs PasswordStato, the hash made by corvantermsrv --hash-password");

  // The server keeps working with *pages_, so the pages must outlive it: pages_ is declared before
  // server_, which is thus destroyed first.
  pages_ = std::make_unique<Pages>(state_);
  transport::ServerOptions opzioni;
  opzioni.limits = state_->impostazioni.limits;
  // The limits were copied from the terminals' settings; what must differ here is overwritten
  // after that copy.
  opzioni.limits.address = state_->impostazioni.address;
  opzioni.limits.trustedProxies.clear();
  // Its own, small bounds: a few pages and probes at once.
  opzioni.limits.bodyBudgetBytes = std::min<long long>(opzioni.limits.bodyBudgetBytes, 4 * 1024 * 1024);
  // Only GET and HEAD are served, so no request needs a body.
  opzioni.maxBodyBytes = 0;
  opzioni.initialAdmission = 64;
  opzioni.servingAdmission = 64;
  opzioni.ioThreads = 1;
  opzioni.workThreads = 4;
  opzioni.contexts = 1;  // a few probes: one context is plenty
  server_ = std::make_unique<transport::HttpServer>(*pages_, state_->impostazioni.port, std::move(opzioni));
  server_->Start();
  // Asked of the server after its start, since with port 0 the system chooses the number while
  // binding.
  port_ = server_->Port();
}

void AdminListener::Stop() {
  // Makes a second call harmless, as when the destructor follows an explicit Stop, or when Start
  // threw before making the server.
  if (!server_) return;
  server_->Stop(std::chrono::seconds(5), std::chrono::seconds(1));
  server_.reset();
  // A probe that outlasted its page's wait is still attached to the user
  // directory: give it the same bound to finish before the process goes on
  // to end.
  if (!SondaDirectory::AttendiFine(state_->impostazioni.probeWait))
    ServiceLog().warning("The user directory probe was still running at the stop");
}

}  // namespace corvan
