// Load with a database fault: simulated handheld terminals work on the
// goods-receipt check and the location assignment through a running service
// while the Firebird server behind it is stopped and started again, then the
// database is compared with what the terminals were told.
//
//   load_fault --port N --terminals N --seconds N --documents N --articles N
//              --company CONNECTION --stop COMMAND --start COMMAND
//              [--addresses shared|own] [--keys PATIENCE]
//
// With "--addresses own" terminal i connects from the loopback address
// 127.0.1.i, one new connection per request, as terminals behind a load
// balancer that picks the service process by the client's address (any
// 127.x.y.z reaches this machine); with "shared" (the default) every terminal
// connects from 127.0.0.1 and keeps its connection.
//
// bench/load_fault.sh builds the fixture this program expects and runs it:
// - terminal i (1-based) logs in as TERM<ii> / pwd<ii>, user code 100 + i,
//   company DEMO, current warehouse 1;
// - incoming delivery notes: DDTCAR ID 1000 + k, line LF, number "LF-<k>",
//   each with the articles LFART01..LFART08, barcodes 80000000000<nn>;
// - PROGMAG rows of warehouse 1, period 2, for the articles LU00000 up to
//   --articles, with no location.
//
// Each terminal logs in, then loops: it takes a delivery note (two terminals
// take each note, one after the other, so they meet on the same articles at
// the same time for half of its articles), confirms its articles with the two
// scans, and after every article adds one location to a shared article. Four
// consecutive additions go to one article, each with a two-character code of
// its own (slot letter and terminal), so a full list is 11 characters and the
// 12-character cut never hides one. At half time the server is stopped and
// started again.
//
// A request whose outcome is unclear (no answer, an HTTP error, a reply that
// is not JSON, or "-11" for a confirmation) is repeated by the terminal, as an
// operator would scan again, every 250 ms for up to 15 s.
//
// With "--keys PATIENCE" every request carries an Idempotency-Key, a new one
// for each operation, and a request that got no answer the service kept (no
// answer at all, 503, 409, or the balancer's 502/504) is sent again with the
// same key for up to PATIENCE seconds; after an answer the service kept under
// the key (a refusal such as "-11", or a 500) the repetition is a new
// operation with a new key. A 403 makes the terminal log in again before it
// repeats. A reply "check the outcome" (its earlier request's process ended
// between the work and the kept reply) counts as unclear.
//
// At the end: every confirmation answered Status "1" / StatusC "OK" must have
// exactly one LOGCHECKCARICO row with STATUS 'OK', and no document and article
// may have two; every location answered Status "1" must be in the article's
// PROGMAG.UBICAZIONE exactly once, with its LOG_POSIZIONAMENTI_S row. Rows that
// no terminal was told about are allowed only where some answer was unclear.
// Exit status 1 when the check fails, 2 for wrong arguments or a set-up fault.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

// --- fixture names, shared with bench/load_fault.sh --------------------------

constexpr int kArticoliDocumento = 8;
constexpr int kPrimoIdDocumento = 1000;
constexpr int kUbicazioniPerArticolo = 4;
constexpr const char* kDitta = "DEMO";
constexpr const char* kLinea = "LF";

std::string Due(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}
std::string ArticoloDocumento(int j) { return "LFART" + Due(j + 1); }
std::string BarcodeDocumento(int j) { return "80000000000" + Due(j + 1); }
std::string ArticoloUbicazione(long a) {
  char b[32];
  std::snprintf(b, sizeof b, "LU%05ld", a);
  return b;
}
// Slot letter and terminal character (0-9, A-Z, a-z): distinct within an article.
std::string CodiceUbicazione(int slot, int terminale) {
  static const char kCifre[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  return std::string(1, static_cast<char>('A' + slot)) + kCifre[terminale % 62];
}

// --- settings -------------------------------------------------------------

struct Impostazioni {
  int porta = 0;
  int terminali = 32;
  int secondi = 60;
  int documenti = 0;
  long articoli = 0;
  std::string azienda;
  std::string password = "plumbwise";
  std::string ferma;
  std::string avvia;
  bool indirizziPropri = false;  // --addresses own
  int pazienza = 0;              // --keys: seconds a key is sent again; 0: no keys
};

// --- what happened ----------------------------------------------------------

enum class Fase { Prima, Durante, Dopo };

struct Registro {
  std::mutex lock;
  std::map<std::string, long> risposte;      // route + HTTP status + Status values
  std::map<std::string, std::vector<double>> latenze;  // per route, ms
  std::map<Fase, long> nonRiuscite;          // answers that were not HTTP 200 with JSON
  double primaNonRiuscita = -1, ultimaNonRiuscita = -1;  // seconds from the start
  long richieste = 0;

  // Confirmations: "LF-<k>|CODE" -> terminals told "1"/"OK".
  std::map<std::string, std::vector<int>> confermeOk;
  std::set<std::string> confermeIncerte;
  long confermeRip = 0;
  long confermeAbbandonate = 0;
  // Locations: article index -> code -> terminal told "1".
  std::map<long, std::map<std::string, int>> ubicazioniOk;
  std::set<std::pair<long, std::string>> ubicazioniIncerte;
  long ubicazioniGiaPresenti = 0;  // "-3" after an unclear answer of one's own
  long ubicazioniAbbandonate = 0;
  std::map<std::string, long> anomalie;
  // With keys.
  long ripetute = 0;      // replies marked Idempotency-Replayed
  long esitiIgnoti = 0;   // "check the outcome" replies
  long nuoviLogin = 0;    // logins again after a 403
};

struct Tempi {
  Clock::time_point inizio;
  std::atomic<double> fermaDa{-1}, avviaA{-1};  // seconds from the start
  std::atomic<bool> riavviato{false};
  double Adesso() const { return std::chrono::duration<double>(Clock::now() - inizio).count(); }
  Fase FaseAdesso() const {
    double f = fermaDa, a = avviaA;
    double t = Adesso();
    if (f < 0 || t < f) return Fase::Prima;
    if (a < 0 || t <= a + 1.0) return Fase::Durante;  // one second for the first attachments
    return Fase::Dopo;
  }
};

struct Risposta {
  bool http200Json = false;  // HTTP 200 with a JSON object
  int http = 0;              // 0: no answer
  bool ripetuta = false;     // Idempotency-Replayed: true
  json corpo;
  // No answer that the service kept under the request's key.
  bool SenzaEsito() const { return http == 0 || http == 409 || http == 502 || http == 503 || http == 504; }
  bool EsitoIgnoto() const {
    return Status() == "-1" && corpo.is_object() &&
           corpo.value("Messaggio", "").find("check its outcome") != std::string::npos;
  }
  std::string Status() const { return corpo.is_object() && corpo.contains("Status") ? corpo["Status"].get<std::string>() : ""; }
  std::string StatusC() const {
    return corpo.is_object() && corpo.contains("StatusC") ? corpo["StatusC"].get<std::string>() : "";
  }
};

class Terminale {
 public:
  Terminale(int indice, const Impostazioni& imp, Registro& reg, Tempi& tempi, std::atomic<long>& prossimoDocumento,
            std::atomic<long>& prossimaUbicazione, Clock::time_point fine)
      : indice_(indice), utente_(100 + indice), imp_(imp), reg_(reg), tempi_(tempi),
        prossimoDocumento_(prossimoDocumento), prossimaUbicazione_(prossimaUbicazione), fine_(fine) {}

  void Lavora() {
    if (!Accedi()) return;
    while (Clock::now() < fine_) {
      if (!documento_ && !documentiFiniti_) ApriProssimoDocumento();
      if (documento_) {
        ConfermaArticolo(ordine_[posizione_]);
        if (++posizione_ == kArticoliDocumento) documento_.reset();
      }
      if (Clock::now() >= fine_) break;
      AggiungiUbicazione();
      if (documentiFiniti_ && ubicazioniFinite_) break;
    }
  }

 private:
  struct Documento {
    std::string data, numero, linea;
  };

  Risposta Post(const char* rotta, const json& corpo, const std::string& chiave = "") {
    const std::string testo = corpo.dump();
    Risposta r;
    auto t0 = Clock::now();
    std::string tipo;
    try {
      if (imp_.indirizziPropri) {
        // A connection of its own from the terminal's address for every
        // request: the session would reconnect from 127.0.0.1 by itself.
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress::IPv4);
        socket.impl()->bind(Poco::Net::SocketAddress("127.0.1." + std::to_string(indice_), 0), true);
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(imp_.porta)),
                       Poco::Timespan(10, 0));
        sessione_ = std::make_unique<Poco::Net::HTTPClientSession>(socket);
        sessione_->setKeepAlive(false);
        sessione_->setTimeout(Poco::Timespan(30, 0));
      } else if (!sessione_) {
        sessione_ = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", imp_.porta);
        sessione_->setKeepAlive(true);
        sessione_->setTimeout(Poco::Timespan(30, 0));
      }
      Poco::Net::HTTPRequest req("POST", rotta, Poco::Net::HTTPMessage::HTTP_1_1);
      req.setHost("127.0.0.1", static_cast<Poco::UInt16>(imp_.porta));
      req.set("Accept", "application/json");
      req.setContentType("application/json");
      req.setContentLength(static_cast<std::streamsize>(testo.size()));
      if (!chiave.empty()) req.set("Idempotency-Key", chiave);
      sessione_->sendRequest(req) << testo;
      Poco::Net::HTTPResponse resp;
      std::string reply;
      Poco::StreamCopier::copyToString(sessione_->receiveResponse(resp), reply);
      r.http = resp.getStatus();
      r.corpo = json::parse(reply, nullptr, false);
      r.http200Json = r.http == 200 && r.corpo.is_object();
      r.ripetuta = resp.get("Idempotency-Replayed", "") == "true";
      tipo = std::string(rotta) + " HTTP " + std::to_string(r.http);
      if (r.corpo.is_object()) {
        if (r.corpo.contains("Status")) tipo += " Status " + r.corpo["Status"].dump();
        if (r.corpo.contains("StatusC")) tipo += " StatusC " + r.corpo["StatusC"].dump();
      } else {
        tipo += " (no JSON body)";
      }
    } catch (const std::exception& e) {
      sessione_.reset();
      tipo = std::string(rotta) + " no answer (" + e.what() + ")";
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    Fase fase = tempi_.FaseAdesso();
    std::lock_guard lock(reg_.lock);
    ++reg_.richieste;
    ++reg_.risposte[tipo];
    if (r.ripetuta) ++reg_.ripetute;
    reg_.latenze[rotta].push_back(ms);
    if (!r.http200Json) {
      ++reg_.nonRiuscite[fase];
      const double quando = tempi_.Adesso();
      if (reg_.primaNonRiuscita < 0) reg_.primaNonRiuscita = quando;
      reg_.ultimaNonRiuscita = quando;
    }
    return r;
  }

  // A key no other operation of any terminal uses.
  std::string NuovaChiave() { return "t" + std::to_string(indice_) + "-" + std::to_string(++chiavi_) + "-" + seme_; }

  // Repeats a request while its outcome is unclear; nullopt when it stays so.
  template <class Incerto>
  std::optional<Risposta> FinoAdEsito(const char* rotta, const json& corpo, Incerto incerto) {
    const bool conChiave = imp_.pazienza > 0;
    auto limite = Clock::now() + std::chrono::seconds(conChiave ? imp_.pazienza : 15);
    std::string chiave = conChiave ? NuovaChiave() : "";
    for (;;) {
      Risposta r = Post(rotta, corpo, chiave);
      if (conChiave && r.http == 403 && std::string(rotta) != "/user/login") {
        {
          std::lock_guard lock(reg_.lock);
          ++reg_.nuoviLogin;
        }
        Accedi();
      } else if (!incerto(r)) {
        return r;
      }
      if (Clock::now() >= limite) return std::nullopt;
      // An answer kept under the key: the next try is a new operation.
      if (conChiave && !r.SenzaEsito() && r.http != 403) chiave = NuovaChiave();
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }

  void Anomalia(const std::string& testo) {
    std::lock_guard lock(reg_.lock);
    ++reg_.anomalie[testo];
  }

  bool Accedi() {
    json corpo = {{"Utente", "TERM" + Due(indice_)}, {"Password", "pwd" + Due(indice_)}};
    auto r = FinoAdEsito("/user/login", corpo, [](const Risposta& r) { return !r.http200Json; });
    if (r && r->Status() == "1" && r->corpo.value("UserId", 0) == utente_) return true;
    Anomalia("login refused for a bench terminal");
    return false;
  }

  void ApriProssimoDocumento() {
    long posto = prossimoDocumento_++;
    long k = posto / 2;
    if (k >= imp_.documenti) {
      documentiFiniti_ = true;
      return;
    }
    // The first of the two goes through the articles in order; the second takes
    // the first half in the same order (same article, same moment) and the other
    // half backwards (the two meet in the middle).
    for (int j = 0; j < kArticoliDocumento; ++j) ordine_[j] = j;
    if (posto % 2 == 1) std::reverse(ordine_ + kArticoliDocumento / 2, ordine_ + kArticoliDocumento);
    posizione_ = 0;
    json corpo = {{"UtenteId", utente_}, {"Ditta", kDitta}, {"IDDDT", kPrimoIdDocumento + k}};
    auto r = FinoAdEsito("/CheckCarico/IDDDT", corpo, [](const Risposta& r) { return !r.http200Json; });
    if (!r || (r->Status() != "1" && r->Status() != "2")) {
      Anomalia(r ? "delivery note not opened: Status " + r->Status() : "delivery note not opened: no clear answer");
      return;
    }
    Documento d{r->corpo.value("Data", ""), r->corpo.value("Numero", ""), r->corpo.value("Linea", "")};
    if (d.linea != kLinea || d.numero != "LF-" + std::to_string(k)) {
      Anomalia("delivery note opened with another identity");
      return;
    }
    sparati_ = r->corpo.value("ArticoliSparati", 0);
    documento_ = d;
  }

  json CorpoScansione(const std::string& barcode, const std::string& prec) const {
    return {{"UtenteId", utente_},           {"Ditta", kDitta},           {"Barcode", barcode},
            {"BarcodePrec", prec},           {"Data", documento_->data},  {"Numero", documento_->numero},
            {"Linea", documento_->linea},    {"ArticoliSparati", sparati_}};
  }

  void ConfermaArticolo(int j) {
    const std::string codice = ArticoloDocumento(j);
    const std::string chiave = documento_->numero + "|" + codice;
    auto prima = FinoAdEsito("/CheckCarico/Barcode", CorpoScansione(codice, ""),
                             [](const Risposta& r) { return !r.http200Json; });
    if (!prima) {
      std::lock_guard lock(reg_.lock);
      ++reg_.confermeAbbandonate;
      return;
    }
    if (prima->Status() == "-3" && prima->StatusC() == "RIP") {
      std::lock_guard lock(reg_.lock);
      ++reg_.confermeRip;
      return;
    }
    if (prima->EsitoIgnoto()) {
      // The first scan books nothing the check reads; the article is left.
      std::lock_guard lock(reg_.lock);
      ++reg_.esitiIgnoti;
      return;
    }
    if (prima->Status() != "3" || prima->corpo.value("BarcodePrec", "") != codice) {
      Anomalia("first scan answered Status " + prima->Status() + " StatusC " + prima->StatusC());
      return;
    }
    bool incerta = false;
    auto seconda = FinoAdEsito("/CheckCarico/Barcode", CorpoScansione(BarcodeDocumento(j), codice),
                               [&](const Risposta& r) {
                                 bool dubbio = !r.http200Json || r.Status() == "-11";
                                 incerta = incerta || dubbio;
                                 return dubbio;
                               });
    std::lock_guard lock(reg_.lock);
    if (incerta) reg_.confermeIncerte.insert(chiave);
    if (!seconda) {
      ++reg_.confermeAbbandonate;
    } else if (seconda->Status() == "1" && seconda->StatusC() == "OK") {
      reg_.confermeOk[chiave].push_back(indice_);
      sparati_ = seconda->corpo.value("ArticoliSparati", sparati_ + 1);
    } else if (seconda->Status() == "-3" && seconda->StatusC() == "RIP") {
      ++reg_.confermeRip;
    } else if (seconda->EsitoIgnoto()) {
      ++reg_.esitiIgnoti;
      reg_.confermeIncerte.insert(chiave);
    } else {
      ++reg_.anomalie["second scan answered Status " + seconda->Status() + " StatusC " + seconda->StatusC()];
    }
  }

  void AggiungiUbicazione() {
    if (ubicazioniFinite_) return;
    long n = prossimaUbicazione_++;
    long articolo = n / kUbicazioniPerArticolo;
    if (articolo >= imp_.articoli) {
      ubicazioniFinite_ = true;
      return;
    }
    const std::string codice = CodiceUbicazione(static_cast<int>(n % kUbicazioniPerArticolo), indice_);
    json corpo = {{"UtenteId", utente_},       {"Ditta", kDitta},     {"Articolo", ArticoloUbicazione(articolo)},
                  {"Ubicazione", codice},      {"Sostituisci", false}, {"Aggiungi", true}};
    bool incerta = false;
    auto r = FinoAdEsito("/PosizArticoli/AssegnaUbicazione", corpo, [&](const Risposta& r) {
      incerta = incerta || !r.http200Json;
      return !r.http200Json;
    });
    std::lock_guard lock(reg_.lock);
    if (incerta) reg_.ubicazioniIncerte.insert({articolo, codice});
    if (!r) {
      ++reg_.ubicazioniAbbandonate;
    } else if (r->Status() == "1") {
      reg_.ubicazioniOk[articolo][codice] = indice_;
    } else if (r->Status() == "-3" && incerta) {
      ++reg_.ubicazioniGiaPresenti;
    } else if (r->EsitoIgnoto()) {
      ++reg_.esitiIgnoti;
      reg_.ubicazioniIncerte.insert({articolo, codice});
    } else {
      ++reg_.anomalie["location answered Status " + r->Status() + (incerta ? " after an unclear answer" : "")];
    }
  }

  const int indice_;
  const int utente_;
  const Impostazioni& imp_;
  Registro& reg_;
  Tempi& tempi_;
  std::atomic<long>& prossimoDocumento_;
  std::atomic<long>& prossimaUbicazione_;
  const Clock::time_point fine_;
  std::unique_ptr<Poco::Net::HTTPClientSession> sessione_;
  long chiavi_ = 0;
  const std::string seme_ = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  std::optional<Documento> documento_;
  int ordine_[kArticoliDocumento] = {};
  int posizione_ = 0;
  int sparati_ = 0;
  bool documentiFiniti_ = false;
  bool ubicazioniFinite_ = false;
};

// --- the database -----------------------------------------------------------

Database Attacca(const Impostazioni& imp) {
  Database db(imp.azienda);
  db.SetCredentials("SYSDBA", imp.password);
  db.Attach();
  return db;
}

// Attachments of the service process that the server holds right now.
long AttacchiDelServizio(const Impostazioni& imp) {
  Database db = Attacca(imp);
  Transaction t(db);
  t.Start();
  Statement s(db, t,
              "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$REMOTE_PROTOCOL IS NOT NULL "
              "AND MON$REMOTE_PROCESS CONTAINING 'corvantermsrv'");
  s.Execute();
  long n = s.AsInteger("N");
  s.Close();
  t.Commit();
  return n;
}

std::vector<std::string> Pezzi(const std::string& testo) {
  std::vector<std::string> out;
  if (testo.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t c = testo.find(',', start);
    out.push_back(testo.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) return out;
    start = c + 1;
  }
}

void Percentili(const char* nome, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  std::printf("  %-34s %7zu requests  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms\n", nome, n, v[n / 2],
              v[std::min(n - 1, n * 99 / 100)], v.back());
}

int Esegui(const Impostazioni& imp) {
  Registro reg;
  Tempi tempi;
  std::atomic<long> prossimoDocumento{0}, prossimaUbicazione{0};
  std::atomic<long> attacchiVisti{0};

  tempi.inizio = Clock::now();
  const auto fine = tempi.inizio + std::chrono::seconds(imp.secondi);
  std::vector<std::unique_ptr<Terminale>> terminali;
  for (int i = 1; i <= imp.terminali; ++i)
    terminali.push_back(std::make_unique<Terminale>(i, imp, reg, tempi, prossimoDocumento, prossimaUbicazione, fine));
  std::vector<std::thread> fili;
  for (auto& t : terminali) fili.emplace_back([&t] { t->Lavora(); });

  // The fault, at half time; before it, look on the server for the service.
  std::string erroreRiavvio;
  int esitoFerma = 0, esitoAvvia = 0;
  std::thread guasto([&] {
    const double meta = imp.secondi / 2.0;
    for (int i = 1; i <= 5; ++i) {
      std::this_thread::sleep_until(tempi.inizio + std::chrono::duration<double>(meta * i / 6.0));
      try {
        attacchiVisti = std::max<long>(attacchiVisti, AttacchiDelServizio(imp));
      } catch (const std::exception& e) {
        erroreRiavvio = std::string("monitoring query failed: ") + e.what();
      }
    }
    std::this_thread::sleep_until(tempi.inizio + std::chrono::duration<double>(meta));
    tempi.fermaDa = tempi.Adesso();
    esitoFerma = std::system(imp.ferma.c_str());
    double fermato = tempi.Adesso();
    esitoAvvia = std::system(imp.avvia.c_str());
    tempi.avviaA = tempi.Adesso();
    tempi.riavviato = true;
    std::printf("server restart: stop began at %.1f s, server gone at %.1f s, up again at %.1f s (stop %s, start %s)\n",
                tempi.fermaDa.load(), fermato, tempi.avviaA.load(), esitoFerma == 0 ? "ok" : "FAILED",
                esitoAvvia == 0 ? "ok" : "FAILED");
    std::fflush(stdout);
  });
  for (auto& f : fili) f.join();
  guasto.join();
  const double durata = tempi.Adesso();

  // --- figures ---
  std::printf("\n%d terminals, %.1f s, %ld requests (%.1f/s)\n", imp.terminali, durata, reg.richieste,
              reg.richieste / durata);
  std::printf("answers by kind:\n");
  for (const auto& [tipo, n] : reg.risposte) std::printf("  %7ld  %s\n", n, tipo.c_str());
  std::printf("latency:\n");
  std::vector<double> tutte;
  for (const auto& [rotta, v] : reg.latenze) {
    Percentili(rotta.c_str(), v);
    tutte.insert(tutte.end(), v.begin(), v.end());
  }
  Percentili("all routes", tutte);
  std::printf("answers that were not HTTP 200 with JSON: before restart %ld, during restart (stop to start + 1 s) %ld, "
              "after %ld\n",
              reg.nonRiuscite[Fase::Prima], reg.nonRiuscite[Fase::Durante], reg.nonRiuscite[Fase::Dopo]);
  if (reg.primaNonRiuscita >= 0)
    std::printf("first answer that was not HTTP 200 with JSON at %.1f s, last at %.1f s\n", reg.primaNonRiuscita,
                reg.ultimaNonRiuscita);
  std::printf("service attachments seen on the server before the restart (max of 5 looks): %ld\n", attacchiVisti.load());
  long docs = std::min<long>(prossimoDocumento / 2 + prossimoDocumento % 2, imp.documenti);
  std::printf("fixture used: %ld of %d delivery notes, %ld of %ld location articles\n", docs, imp.documenti,
              std::min<long>((prossimaUbicazione + kUbicazioniPerArticolo - 1) / kUbicazioniPerArticolo, imp.articoli),
              imp.articoli);
  for (const auto& [testo, n] : reg.anomalie) std::printf("unexpected: %ld x %s\n", n, testo.c_str());

  bool setupOk = esitoFerma == 0 && esitoAvvia == 0 && tempi.riavviato && erroreRiavvio.empty() && attacchiVisti > 0;
  if (!erroreRiavvio.empty()) std::printf("SET-UP: %s\n", erroreRiavvio.c_str());
  if (attacchiVisti == 0) std::printf("SET-UP: the service was never seen attached through the server\n");

  // --- the check ---
  long persi = 0, doppi = 0, doppiRisposte = 0, extraIncerti = 0, extraNonDetti = 0;
  long ubPerse = 0, ubDoppie = 0, ubExtraIncerte = 0, ubExtraNonDette = 0, ubSenzaLog = 0, ubTroppoLunghe = 0;
  long righeOk = 0, ubicazioniOk = 0, logUbicazioni = 0;
  std::vector<std::string> esempi;
  auto esempio = [&](const std::string& s) {
    if (esempi.size() < 12) esempi.push_back(s);
  };
  try {
    Database db = Attacca(imp);
    Transaction t(db);
    t.Start();
    std::map<std::string, std::vector<int>> righe;  // "LF-k|CODE" -> OPERATORE of each OK row
    {
      Statement s(db, t,
                  "SELECT NUMERODDT, CODICE, OPERATORE FROM LOGCHECKCARICO WHERE LINEA = :LINEA AND STATUS = 'OK'");
      s.SetString("LINEA", kLinea);
      for (s.Execute(); !s.Eof(); s.Fetch())
        righe[s.AsString("NUMERODDT") + "|" + s.AsString("CODICE")].push_back(s.AsInteger("OPERATORE"));
    }
    for (const auto& [chiave, operatori] : righe) {
      righeOk += static_cast<long>(operatori.size());
      if (operatori.size() > 1) {
        ++doppi;
        esempio("confirmation doubled: " + chiave + " has " + std::to_string(operatori.size()) + " OK rows");
      }
      if (!reg.confermeOk.count(chiave)) {
        if (reg.confermeIncerte.count(chiave)) {
          ++extraIncerti;
        } else {
          ++extraNonDetti;
          esempio("confirmation stored but no terminal was told so, nor got an unclear answer: " + chiave);
        }
      }
    }
    for (const auto& [chiave, terminali] : reg.confermeOk) {
      if (terminali.size() > 1) {
        ++doppiRisposte;
        esempio("confirmation acknowledged to " + std::to_string(terminali.size()) + " terminals: " + chiave);
      }
      if (!righe.count(chiave)) {
        ++persi;
        esempio("confirmation acknowledged but not stored: " + chiave);
      }
    }

    std::map<std::string, std::map<std::string, long>> log;  // article -> location -> rows
    {
      Statement s(db, t, "SELECT ARTICOLO, UBICAZIONE FROM LOG_POSIZIONAMENTI_S WHERE ARTICOLO STARTING WITH 'LU'");
      for (s.Execute(); !s.Eof(); s.Fetch()) {
        ++log[s.AsString("ARTICOLO")][s.AsString("UBICAZIONE")];
        ++logUbicazioni;
      }
    }
    Statement s(db, t,
                "SELECT CODICE, UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 "
                "AND CODICE STARTING WITH 'LU'");
    std::map<std::string, std::string> ubicazioni;
    for (s.Execute(); !s.Eof(); s.Fetch()) ubicazioni[s.AsString("CODICE")] = s.AsString("UBICAZIONE");
    s.Close();
    t.Commit();
    for (long a = 0; a < imp.articoli; ++a) {
      const std::string art = ArticoloUbicazione(a);
      const std::string& testo = ubicazioni[art];
      if (testo.size() > 12) ++ubTroppoLunghe;
      std::map<std::string, int> visti;
      for (const auto& p : Pezzi(testo)) ++visti[p];
      const auto& dette = reg.ubicazioniOk[a];
      for (const auto& [codice, n] : visti) {
        if (n > 1) {
          ++ubDoppie;
          esempio("location doubled: " + art + " = " + testo);
        }
        if (!dette.count(codice)) {
          if (reg.ubicazioniIncerte.count({a, codice})) {
            ++ubExtraIncerte;
          } else {
            ++ubExtraNonDette;
            esempio("location stored but no terminal was told so, nor got an unclear answer: " + art + " " + codice +
                    " in " + testo);
          }
        }
      }
      for (const auto& [codice, terminale] : dette) {
        ++ubicazioniOk;
        if (!visti.count(codice)) {
          ++ubPerse;
          esempio("location acknowledged to terminal " + std::to_string(terminale) + " but lost: " + art + " " +
                  codice + ", stored text \"" + testo + "\"");
        }
        if (!log[art].count(codice)) {
          ++ubSenzaLog;
          esempio("location acknowledged without its log row: " + art + " " + codice);
        }
      }
    }
  } catch (const std::exception& e) {
    std::printf("SET-UP: the check could not read the database: %s\n", e.what());
    return 2;
  }

  const int pazienza = imp.pazienza > 0 ? imp.pazienza : 15;
  long acked = 0;
  for (const auto& [k, v] : reg.confermeOk) acked += static_cast<long>(v.size());
  std::printf("\ngoods-receipt confirmations: %ld acknowledged (Status 1, StatusC OK), %ld OK rows in LOGCHECKCARICO, "
              "%ld repeats answered RIP, %ld given up after %d s of unclear answers\n",
              acked, righeOk, reg.confermeRip, reg.confermeAbbandonate, pazienza);
  std::printf("  lost (acknowledged, no row): %ld\n", persi);
  std::printf("  doubled (two OK rows for one note and article): %ld\n", doppi);
  std::printf("  acknowledged to two terminals: %ld\n", doppiRisposte);
  std::printf("  stored after an unclear answer only: %ld\n", extraIncerti);
  std::printf("  stored although every answer was a clear refusal: %ld\n", extraNonDetti);
  std::printf("location assignments: %ld acknowledged (Status 1), %ld log rows, %ld answered -3 after an unclear answer "
              "(stored by then), %ld given up after %d s of unclear answers\n",
              ubicazioniOk, logUbicazioni, reg.ubicazioniGiaPresenti, reg.ubicazioniAbbandonate, pazienza);
  std::printf("  lost (acknowledged, not in PROGMAG.UBICAZIONE): %ld\n", ubPerse);
  std::printf("  doubled (one code twice in a location list): %ld\n", ubDoppie);
  std::printf("  acknowledged without a log row: %ld\n", ubSenzaLog);
  std::printf("  lists longer than 12 characters: %ld\n", ubTroppoLunghe);
  std::printf("  stored after an unclear answer only: %ld\n", ubExtraIncerte);
  std::printf("  stored although never acknowledged nor unclear: %ld\n", ubExtraNonDette);
  if (imp.pazienza > 0)
    std::printf("with Idempotency-Key: %ld replies replayed, %ld \"check the outcome\" replies, %ld logins again "
                "after a 403\n",
                reg.ripetute, reg.esitiIgnoti, reg.nuoviLogin);
  for (const auto& e : esempi) std::printf("  e.g. %s\n", e.c_str());

  const bool ok = persi == 0 && doppi == 0 && doppiRisposte == 0 && extraNonDetti == 0 && ubPerse == 0 &&
                  ubDoppie == 0 && ubSenzaLog == 0 && ubTroppoLunghe == 0 && ubExtraNonDette == 0;
  std::printf("\nCHECK %s: acknowledged confirmations and locations %s the database\n", ok ? "PASSED" : "FAILED",
              ok ? "match" : "do NOT match");
  if (!setupOk) {
    std::printf("SET-UP FAILED (see above): the run does not show what it should\n");
    return 2;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Impostazioni imp;
  if (const char* p = std::getenv("CORVAN_FB_PASSWORD")) imp.password = p;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--port") imp.porta = std::atoi(v.c_str());
    else if (k == "--terminals") imp.terminali = std::atoi(v.c_str());
    else if (k == "--seconds") imp.secondi = std::atoi(v.c_str());
    else if (k == "--documents") imp.documenti = std::atoi(v.c_str());
    else if (k == "--articles") imp.articoli = std::atol(v.c_str());
    else if (k == "--company") imp.azienda = v;
    else if (k == "--stop") imp.ferma = v;
    else if (k == "--start") imp.avvia = v;
    else if (k == "--addresses" && (v == "own" || v == "shared")) imp.indirizziPropri = v == "own";
    else if (k == "--keys") imp.pazienza = std::atoi(v.c_str());
    else imp.porta = 0;
  }
  if (argc % 2 == 0 || imp.porta <= 0 || imp.terminali < 1 || imp.terminali > 62 || imp.secondi < 2 ||
      imp.documenti < 1 || imp.articoli < 1 || imp.azienda.empty() || imp.ferma.empty() || imp.avvia.empty()) {
    std::fprintf(stderr,
                 "usage: %s --port N --terminals 1..62 --seconds N --documents N --articles N --company CONNECTION "
                 "--stop COMMAND --start COMMAND [--addresses shared|own] [--keys PATIENCE]\n",
                 argv[0]);
    return 2;
  }
  return Esegui(imp);
}
