#include "api/admin/AdminListener.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/SHA2Engine.h>

#include <deque>
#include <mutex>
#include <stdexcept>

#include "api/JsonForm.h"
#include "api/admin/Osservatorio.h"
#include "api/admin/PaginaStato.h"
#include "api/admin/PasswordStato.h"
#include "api/admin/Rallentatore.h"
#include "base/Misure.h"
#include "base/ParametriServizio.h"
#include "base/ServiceLog.h"
#include "config/SondaDirectory.h"

namespace corvan {

struct AdminListener::Stato {
  Stato(Osservatorio& o, Impostazioni i, std::shared_ptr<Rallentatore> r)
      : osservatorio(o), impostazioni(std::move(i)), rallentatore(std::move(r)) {}

  Osservatorio& osservatorio;
  Impostazioni impostazioni;
  std::shared_ptr<Rallentatore> rallentatore;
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
  std::chrono::steady_clock::time_point sondaQuando;
  EsitoSonda sonda;
  bool sondaFatta = false;

  EsitoSonda Sonda(bool fresca) {
    if (!fresca) {
      std::lock_guard g(sondaLock);
      if (sondaFatta && std::chrono::steady_clock::now() - sondaQuando < std::chrono::seconds(5)) return sonda;
    }
    EsitoSonda esito = SondaDirectory::VerificaEntro(impostazioni.attesaSonda);
    std::lock_guard g(sondaLock);
    sonda = esito;
    sondaQuando = std::chrono::steady_clock::now();
    sondaFatta = true;
    return esito;
  }
};

namespace {

std::string Digest(const std::string& testo) {
  Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
  sha.update(testo);
  const auto& d = sha.digest();
  return std::string(d.begin(), d.end());
}

void Invia(Poco::Net::HTTPServerResponse& out, int codice, const std::string& tipo, const std::string& corpo) {
  out.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(codice));
  out.setContentType(tipo);
  out.set("Cache-Control", "no-store");
  out.set("X-Content-Type-Options", "nosniff");
  out.setContentLength64(static_cast<Poco::Int64>(corpo.size()));
  out.send().write(corpo.data(), static_cast<std::streamsize>(corpo.size()));
}

void InviaJson(Poco::Net::HTTPServerResponse& out, int codice, const Json& corpo) {
  Invia(out, codice, kJsonContentType, DumpJson(corpo));
}

class Gestore final : public Poco::Net::HTTPRequestHandler {
 public:
  explicit Gestore(std::shared_ptr<AdminListener::Stato> stato) : stato_(std::move(stato)) {}

  void handleRequest(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) override {
    try {
      Servi(in, out);
    } catch (const std::exception& e) {
      ServiceLog().error("Administration listener: %s", std::string(e.what()));
      if (!out.sent()) InviaJson(out, 500, Json{{"errore", "Internal error"}});
    }
  }

 private:
  void Servi(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) {
    // A body is never read here: the connection cannot be reused after one.
    if (in.getContentLength64() > 0 || in.getChunkedTransferEncoding()) out.setKeepAlive(false);
    if (in.getMethod() != "GET") {
      out.set("Allow", "GET");
      out.setKeepAlive(false);
      InviaJson(out, 405, Json{{"errore", "Only GET is served here"}});
      return;
    }
    if (stato_->chiedePassword && !Autorizzato(in, out)) return;

    const std::string& uri = in.getURI();
    const std::string percorso = uri.substr(0, uri.find_first_of("?#"));
    Osservatorio& o = stato_->osservatorio;
    if (percorso == "/salute/vivo") {
      InviaJson(out, 200, Json{{"stato", "vivo"}});
    } else if (percorso == "/salute/pronto") {
      const EsitoSonda esito = stato_->Sonda(true);
      if (esito.pronto)
        InviaJson(out, 200, Json{{"stato", "pronto"}});
      else
        InviaJson(out, 503, Json{{"stato", "non pronto"}, {"motivo", esito.motivo}});
    } else if (percorso == "/metrics" && o.Regole().metriche) {
      Invia(out, 200, "text/plain; version=0.0.4; charset=utf-8", o.TestoMetriche());
    } else if (percorso == "/stato.json") {
      Json stato = o.Stato();
      const EsitoSonda esito = stato_->Sonda(false);
      stato["versione"] = stato_->impostazioni.versione;
      stato["directory"] = Json{{"pronto", esito.pronto}, {"motivo", esito.motivo}};
      InviaJson(out, 200, stato);
    } else if (percorso == "/") {
      out.set("Content-Security-Policy",
              "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; base-uri 'none'; "
              "form-action 'none'; frame-ancestors 'none'");
      Invia(out, 200, kHtmlContentType, kPaginaStatoHtml);
    } else if (percorso == "/pagina.js") {
      Invia(out, 200, "text/javascript;charset=utf-8", kPaginaStatoJs);
    } else if (percorso == "/pagina.css") {
      Invia(out, 200, "text/css;charset=utf-8", kPaginaStatoCss);
    } else {
      InviaJson(out, 404, Json{{"errore", "Not found"}});
    }
  }

  bool Autorizzato(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) {
    const std::string indirizzo = in.clientAddress().host().toString();
    auto rifiuta = [&](int codice, const char* testo) {
      if (codice == 401) out.set("WWW-Authenticate", "Basic realm=\"CorvanTermSrv\", charset=\"UTF-8\"");
      if (codice == 429) out.set("Retry-After", "5");
      InviaJson(out, codice, Json{{"errore", testo}});
      return false;
    };
    const std::string intestazione = in.get("Authorization", "");
    if (intestazione.empty()) return rifiuta(401, "Authentication required");
    const std::string digest = Digest(intestazione);
    auto giaVerificata = [&] {
      std::lock_guard g(stato_->verificateLock);
      for (const auto& v : stato_->verificate)
        if (v == digest) return true;
      return false;
    };
    if (giaVerificata()) return true;
    std::lock_guard tentativo(stato_->tentativoLock);
    if (giaVerificata()) return true;  // verified while this one waited its turn
    if (!stato_->rallentatore->Consentito(indirizzo)) {
      misure::AccessoStatoRallentato();
      return rifiuta(429, "Too many failed tries; retry later");
    }
    bool giusta = false;
    try {
      Poco::Net::HTTPBasicCredentials credenziali(in);
      giusta = VerificaPasswordStato(credenziali.getPassword(), stato_->impostazioni.hashPassword);
    } catch (const Poco::Exception&) {
      giusta = false;  // not basic authentication, or not decodable
    }
    stato_->rallentatore->Esito(indirizzo, giusta);
    if (!giusta) {
      misure::AccessoStatoFallito();
      ServiceLog().warning("Administration listener: wrong password from %s", indirizzo);
      return rifiuta(401, "Authentication required");
    }
    std::lock_guard g(stato_->verificateLock);
    stato_->verificate.push_back(digest);
    if (stato_->verificate.size() > AdminListener::Stato::kVerificate) stato_->verificate.pop_front();
    return true;
  }

  std::shared_ptr<AdminListener::Stato> stato_;
};

class Fabbrica final : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit Fabbrica(std::shared_ptr<AdminListener::Stato> stato) : stato_(std::move(stato)) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new Gestore(stato_);
  }

 private:
  std::shared_ptr<AdminListener::Stato> stato_;
};

}  // namespace

AdminListener::Impostazioni AdminListener::Leggi(const ParametriServizio& parametri) {
  Impostazioni i;
  const long long porta = parametri.Intero("PortaAmministrazione", i.porta);
  if (porta >= 0 && porta <= 65535) i.porta = static_cast<std::uint16_t>(porta);
  i.indirizzo = parametri.Testo("IndirizzoAmministrazione", i.indirizzo);
  if (i.indirizzo.empty()) i.indirizzo = "127.0.0.1";
  i.hashPassword = parametri.Testo("PasswordStato");
  return i;
}

AdminListener::AdminListener(Osservatorio& osservatorio, Impostazioni impostazioni,
                             std::shared_ptr<Rallentatore> rallentatore)
    : stato_(std::make_shared<Stato>(osservatorio, std::move(impostazioni), std::move(rallentatore))) {
  if (!stato_->rallentatore) stato_->rallentatore = std::make_shared<RallentatoreSemplice>();
}

AdminListener::~AdminListener() { Stop(); }

void AdminListener::Start() {
  Poco::Net::IPAddress indirizzo;
  if (!Poco::Net::IPAddress::tryParse(stato_->impostazioni.indirizzo, indirizzo))
    throw std::runtime_error("IndirizzoAmministrazione is not an IP address");
  stato_->chiedePassword = !indirizzo.isLoopback();
  const FormaHashPasswordStato forma = EsaminaHashPasswordStato(stato_->impostazioni.hashPassword);
  if (stato_->chiedePassword && forma == FormaHashPasswordStato::TroppeIterazioni)
    throw std::runtime_error("PasswordStato asks for more than " + std::to_string(kMaxIterazioniPasswordStato) +
                             " iterations; make it again with corvantermsrv --hash-password");
  if (stato_->chiedePassword && forma != FormaHashPasswordStato::Valida)
    throw std::runtime_error(
        "an address other than loopback needs PasswordStato, the hash made by corvantermsrv --hash-password");

  Poco::Net::ServerSocket socket;
  socket.bind(Poco::Net::SocketAddress(indirizzo, stato_->impostazioni.porta), true, false);
  socket.listen(16);
  porta_ = socket.address().port();

  auto* params = new Poco::Net::HTTPServerParams;
  params->setMaxThreads(4);
  params->setMaxQueued(32);
  params->setKeepAlive(true);
  params->setKeepAliveTimeout(Poco::Timespan(5, 0));
  params->setTimeout(Poco::Timespan(10, 0));
  params->setSoftwareVersion("CorvanTermSrv");
  server_ = std::make_unique<Poco::Net::HTTPServer>(new Fabbrica(stato_), socket, params);
  server_->start();
}

void AdminListener::Stop() {
  if (!server_) return;
  server_->stopAll(true);
  server_.reset();
  // A probe that outlasted its page's wait is still attached to the user
  // directory: give it the same bound to finish before the process goes on
  // to end.
  if (!SondaDirectory::AttendiFine(stato_->impostazioni.attesaSonda))
    ServiceLog().warning("The user directory probe was still running at the stop");
}

}  // namespace corvan
