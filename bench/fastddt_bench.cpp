// The fast delivery note's two busiest routes through the service against the
// same work done directly on the database layer in this process:
//   - POST /FastDDT/InputArticolo (one more unit of a scanned article), with 1
//     and 16 clients, on orders of 10 and of 500 rows;
//   - POST /FastDDT/InputDoc/CheckPreScarico (the note's pre-movements brought
//     in step) on notes of 10 and of 500 article rows, one client: "in step"
//     when the pre-movements already mirror the note (analysis only), "after a
//     scan" when one unit was scanned just before (untimed), so that every
//     check cancels and rebuilds them all.
// Prints the median latency of each run; the direct side also prints what
// one attachment to the user directory costs.
//
//   fastddt_bench http PORT SECONDS
//   fastddt_bench direct USER.FDB SECONDS
//
// Client c works on order BN10_<c> (note 3000+c) or BN500_<c> (note 3100+c),
// whose articles BA<c>_<k> belong to that client alone, so clients never meet
// on a row. Every article of the order is already in the note with one unit,
// so each scan grows an existing row; client c scans its articles in turn.
// bench/fastddt_vs_fbclient.sh prepares the databases and runs both.
//
// The direct side, per request, as the agent does it: the user's PELK read
// from the user directory (attach, read-committed transaction, detach; once,
// where the agent attaches twice, for "Archivio" and "MagazzinoCorrente"), the
// company database attached, then
//   InputArticolo: "FastDDTUpperCase" read twice through a TABX reader with a
//   transaction of its own, a snapshot nowait transaction, the agent's
//   statements (order, note, article, commitment, commitment rows to fill,
//   the note row of the commitment row, row and commitment updates, note
//   total), TRicalcolatoreProgressivi for the article, the order's article
//   list, commit;
//   CheckPreScarico: TPreMovElab Analizza, and when it answers 0 Azzera and
//   Crea, with the user's warehouse given;
// then detach. The statements are the agent's own texts (SqlFastDDT.h).

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agents/fastddt/FastDDTSql.h"
#include "base/Date.h"
#include "base/IniFile.h"
#include "base/Text.h"
#include "BenchDb.h"
#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "stock/TPreMovElab.h"
#include "stock/TRicalcolatoreProgressivi.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUtente = 1;
constexpr const char* kDitta = "DEMO";
constexpr int kMinimoRichieste = 3;

struct Misura {
  double mediana = 0;
  long richieste = 0;
  long fallite = 0;
};

// `clients` threads call work(client, round) back to back for `seconds` (and
// at least kMinimoRichieste times each); `prima(client, round)` runs before
// each call, outside the timing.
Misura Corri(int clients, int seconds, const std::function<bool(int, long)>& work,
             const std::function<void(int, long)>& prima = {}) {
  std::vector<std::vector<double>> lat(clients);
  std::atomic<long> fallite{0};
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (long round = 0; round < kMinimoRichieste || Clock::now() < until; ++round) {
        bool ok = false;
        try {
          if (prima) prima(c, round);
          const auto t0 = Clock::now();
          ok = work(c, round);
          lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "client %d: %s\n", c, e.what());
        }
        if (!ok) ++fallite;
      }
    });
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Misura m;
  m.mediana = all.empty() ? 0 : all[all.size() / 2];
  m.richieste = static_cast<long>(all.size());
  m.fallite = fallite;
  return m;
}

void Stampa(const char* lato, const char* rotta, int righe, int clients, const Misura& m) {
  std::printf("%-7s %-22s rows=%-4d clients=%-3d median= %8.2f ms requests=%-6ld failures=%ld\n", lato, rotta, righe,
              clients, m.mediana, m.richieste, m.fallite);
  std::fflush(stdout);
}

std::string SerDoc(int righe, int c) { return "BN" + std::to_string(righe) + "_" + std::to_string(c); }
std::int32_t IdDDT(int righe, int c) { return (righe == 10 ? 3000 : 3100) + c; }
std::string Articolo(int righe, int c, long round) {
  return "BA" + std::to_string(c) + "_" + std::to_string(round % righe);
}

// --- over HTTP ---------------------------------------------------------------

class Terminale {
 public:
  explicit Terminale(int port) : s_("127.0.0.1", static_cast<Poco::UInt16>(port)) { s_.setKeepAlive(true); }
  // True when the reply is 200 with Status `atteso`.
  bool Post(const std::string& path, const std::string& body, const char* atteso) {
    Poco::Net::HTTPRequest req("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
    req.set("Accept", "application/json");
    req.setContentType("application/json");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    s_.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    std::string reply;
    Poco::StreamCopier::copyToString(s_.receiveResponse(resp), reply);
    const bool ok = resp.getStatus() == 200 &&
                    reply.find(std::string(R"("Status":")") + atteso + "\"") != std::string::npos;
    if (!ok) std::fprintf(stderr, "%s: %d %s\n", path.c_str(), static_cast<int>(resp.getStatus()), reply.c_str());
    return ok;
  }

 private:
  Poco::Net::HTTPClientSession s_;
};

std::string CorpoArticolo(int righe, int c, long round) {
  return R"({"UtenteId":1,"Ditta":"DEMO","SerDoc":")" + SerDoc(righe, c) + R"(","Barcode":")" +
         Articolo(righe, c, round) + R"(","IdOrdine":0,"IdDDT":)" + std::to_string(IdDDT(righe, c)) + "}";
}

std::string CorpoPreScarico(int righe, int c) {
  return R"({"UtenteId":1,"Ditta":"DEMO","IdDDT":)" + std::to_string(IdDDT(righe, c)) + "}";
}

int Http(int port, int seconds) {
  Terminale(port).Post("/user/login", R"({"Utente":"mario","Password":"mario"})", "1");
  for (int righe : {10, 500})
    for (int clients : {1, 16}) {
      std::vector<std::unique_ptr<Terminale>> t;
      for (int c = 0; c < clients; ++c) t.push_back(std::make_unique<Terminale>(port));
      const Misura m = Corri(clients, seconds, [&](int c, long round) {
        return t[c]->Post("/FastDDT/InputArticolo", CorpoArticolo(righe, c, round), "1");
      });
      Stampa("service", "InputArticolo", righe, clients, m);
    }
  for (int righe : {10, 500}) {
    Terminale t(port);
    // The first check builds the note's pre-movements; not measured.
    t.Post("/FastDDT/InputDoc/CheckPreScarico", CorpoPreScarico(righe, 0), "1");
    Stampa("service", "CheckPreScarico:instep", righe, 1,
           Corri(1, seconds, [&](int c, long) {
             return t.Post("/FastDDT/InputDoc/CheckPreScarico", CorpoPreScarico(righe, c), "1");
           }));
    Stampa("service", "CheckPreScarico:rebuild", righe, 1,
           Corri(
               1, seconds,
               [&](int c, long) { return t.Post("/FastDDT/InputDoc/CheckPreScarico", CorpoPreScarico(righe, c), "1"); },
               [&](int c, long round) { t.Post("/FastDDT/InputArticolo", CorpoArticolo(righe, c, round), "1"); }));
  }
  return 0;
}

// --- directly on the database layer -----------------------------------------

using bench::Attach;

struct ValoriUtente {
  std::string archivio;
  std::int32_t magazzino = 0;
};

// The user's "Archivio" and "MagazzinoCorrente" for the company, from the PELK
// of the user directory.
ValoriUtente LeggiValoriUtente(const std::string& users) {
  Database db = Attach(users);
  std::string pelk;
  {
    Transaction t(db, {Tpb::read_committed, Tpb::rec_version});
    t.Start();
    Statement s(db, t, "SELECT PELK FROM UTENTI WHERE CODICE = CAST(:CODICE AS INTEGER)");
    s.SetInt32("CODICE", kUtente);
    s.Execute();
    if (!s.Eof()) pelk = s.AsString("PELK");
    s.Close();
    t.Commit();
  }
  const IniFile ini = IniFile::FromText(pelk);
  ValoriUtente v;
  v.archivio = ini.ReadString(kDitta, "Archivio", "");
  const std::string magazzino = ini.ReadString(kDitta, "MagazzinoCorrente", "");
  v.magazzino = magazzino.empty() ? 0 : std::stoi(magazzino);
  return v;
}

std::int32_t Intero(Statement& st, const char* colonna) { return static_cast<std::int32_t>(st.AsDouble(colonna)); }

bool DirectInputArticolo(const std::string& users, const std::string& serDocLetto, const std::string& barcode,
                         std::int32_t idDDT) {
  const ValoriUtente utente = LeggiValoriUtente(users);
  Database db = Attach(utente.archivio);
  TTabXAccess tabx;
  tabx.SetDatabase(&db);
  tabx.SetUtente(kUtente);
  const bool maiuscole = tabx.LeggiParametro("FastDDTUpperCase", false) == "1";
  const std::string serDoc = maiuscole ? UpperAscii(serDocLetto) : serDocLetto;
  Transaction t(db, {Tpb::concurrency, Tpb::nowait});
  t.Start();

  Statement ordine(db, t, fastddt_sql::kCercaOrdine);
  ordine.SetInt32("MAGAZZINO", utente.magazzino);
  ordine.SetString("SERDOC", serDoc);
  ordine.Execute();
  if (ordine.Eof()) return false;
  const std::int32_t idOrdine = ordine.AsInteger("ID");
  const std::string causale = ordine.AsString("CAUMAG");
  const std::string codice = tabx.LeggiParametro("FastDDTUpperCase", false) == "1" ? UpperAscii(barcode) : barcode;

  Statement nota(db, t, fastddt_sql::kCercaDDT);
  nota.SetInt32("MAGAZZINO", utente.magazzino);
  nota.SetInt32("ID", idDDT);
  nota.Execute();
  if (nota.Eof()) return false;
  const std::int32_t magazzinoDDT = nota.AsInteger("MAGAZZINO");

  {
    Statement articolo(db, t, fastddt_sql::kArticoloCodificato);
    articolo.SetString("CODICE", codice);
    articolo.Execute();
    if (articolo.AsInteger("TOT") == 0) return false;
  }
  Statement impegno(db, t, fastddt_sql::kImpegnoArticolo);
  impegno.SetInt32("IDORDINE", idOrdine);
  impegno.SetString("CAUSALE", causale);
  impegno.SetString("CODICE", codice);
  impegno.Execute();
  if (impegno.AsInteger("TOT") == 0 || Intero(impegno, "QTA_EVASA") >= Intero(impegno, "QTA_EVADIBILE")) return false;

  struct Impegno {
    std::int32_t id, evadibile, evasa, riversamenti;
  };
  std::vector<Impegno> impegni;
  {
    Statement st(db, t, fastddt_sql::kImpegniDaRiversare);
    st.SetInt32("IDDDT", idDDT);
    st.SetString("CAUSALE", causale);
    st.SetInt32("IDORDINE", idOrdine);
    st.SetString("CODICE", codice);
    st.Open();
    while (st.Fetch())
      impegni.push_back(
          {st.AsInteger("ID"), Intero(st, "QTA_EVADIBILE"), Intero(st, "QTA_EVASA"), st.AsInteger("CONTA_RIVERSAMENTI")});
  }
  // Every article of the bench's orders is in the note already: the unit
  // grows the row of the first commitment row.
  if (impegni.empty() || impegni.front().evasa <= 0 || impegni.front().riversamenti <= 0) return false;
  Statement rigaEsistente(db, t, fastddt_sql::kRigaDelMovOrd);
  Statement aumentaRiga(db, t, fastddt_sql::kAumentaRiga);
  Statement aumentaEvaso(db, t, fastddt_sql::kAumentaEvaso);
  rigaEsistente.SetInt32("IDDDT", idDDT);
  rigaEsistente.SetInt32("IDMOVORD", impegni.front().id);
  rigaEsistente.Execute();
  if (rigaEsistente.Eof()) return false;
  const std::int32_t nriga = rigaEsistente.AsInteger("NRIGA");
  rigaEsistente.Close();
  aumentaRiga.SetInt32("QTA", 1);
  aumentaRiga.SetInt32("IDDDT", idDDT);
  aumentaRiga.SetInt32("NRIGA", nriga);
  aumentaRiga.Execute();
  aumentaEvaso.SetInt32("QUANTITAEVASA", 1);
  aumentaEvaso.SetInt32("ID", impegni.front().id);
  aumentaEvaso.Execute();
  {
    Statement totale(db, t, fastddt_sql::kTotaleImponibile);
    totale.SetInt32("IDDDT", idDDT);
    totale.Execute();
  }
  {
    TRicalcolatoreProgressivi ricalcolo(db, t);
    ricalcolo.ImpostaMagazzinoPeriodo(magazzinoDDT, Date::Today());
    ricalcolo.AggiungiArticolo(codice);
    ricalcolo.Calcola(false);
  }
  std::size_t articoli = 0;
  {
    Statement st(db, t, fastddt_sql::kArticoliOrdine);
    st.SetInt32("IDORDINE", idOrdine);
    st.SetString("CAUSALE", causale);
    st.Open();
    while (st.Fetch()) {
      (void)st.AsString("CODICEARTICOLO");
      (void)Intero(st, "QUANTITAORDINATA");
      (void)Intero(st, "QUANTITAEVASA");
      ++articoli;
    }
  }
  ordine.Close();
  nota.Close();
  impegno.Close();
  t.Commit();
  return articoli > 0;
}

bool DirectPreScarico(const std::string& users, std::int32_t idDDT) {
  const ValoriUtente utente = LeggiValoriUtente(users);
  Database db = Attach(utente.archivio);
  TPreMovElab premovimenti;
  premovimenti.SetUtente(kUtente);
  premovimenti.SetDitta(kDitta);
  premovimenti.SetDatabase(&db);
  premovimenti.ImpostaMagazzinoCorrente(utente.magazzino);
  if (premovimenti.Analizza("DDT", idDDT, false) != 0) return true;
  if (premovimenti.Azzera("DDT", idDDT)) premovimenti.Crea("DDT", idDDT);
  return true;
}

int Direct(const std::string& users, int seconds) {
  // What one attachment to the user directory costs (the agent makes two per
  // request, the direct side one).
  Stampa("direct", "attach:USER.FDB", 0, 1, Corri(1, seconds, [&](int, long) {
           Database db = Attach(users);
           return db.Connected();
         }));
  for (int righe : {10, 500})
    for (int clients : {1, 16}) {
      const Misura m = Corri(clients, seconds, [&](int c, long round) {
        return DirectInputArticolo(users, SerDoc(righe, c), Articolo(righe, c, round), IdDDT(righe, c));
      });
      Stampa("direct", "InputArticolo", righe, clients, m);
    }
  for (int righe : {10, 500}) {
    DirectPreScarico(users, IdDDT(righe, 0));
    Stampa("direct", "CheckPreScarico:instep", righe, 1,
           Corri(1, seconds, [&](int c, long) { return DirectPreScarico(users, IdDDT(righe, c)); }));
    Stampa("direct", "CheckPreScarico:rebuild", righe, 1,
           Corri(
               1, seconds, [&](int c, long) { return DirectPreScarico(users, IdDDT(righe, c)); },
               [&](int c, long round) {
                 DirectInputArticolo(users, SerDoc(righe, c), Articolo(righe, c, round), IdDDT(righe, c));
               }));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "http" && argc == 4) return Http(std::stoi(argv[2]), std::stoi(argv[3]));
  if (mode == "direct" && argc == 4) return Direct(argv[2], std::stoi(argv[3]));
  std::fprintf(stderr, "usage: %s http PORT SECONDS | direct USER.FDB SECONDS\n", argv[0]);
  return 2;
}
