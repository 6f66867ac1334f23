// The operation frame on the demo databases, with the agents' own openings:
// user MARIO (1) works on DEMO, whose archive is the demo company; LUCIA (2)
// has warehouse 2.

#include "agents/operazione/Operazione.h"

#include <gtest/gtest.h>

#include <string>

#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/inventory/TAgentInventario.h"
#include "base/Text.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/ScriptedOperatorDesk.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::QueryText;

TRequest Richiesta(std::int32_t utente, std::string ditta) {
  TRequest r;
  r.UtenteId = utente;
  r.Ditta = std::move(ditta);
  return r;
}

// The two agents' openings whose choices differ most.
enum class Agente { Inventario, FastDDT };

const AperturaOperazione& AperturaDi(Agente agente) {
  static const AperturaOperazione kFastDDT = TAgentFastDDT::Apertura(Fine::Rollback, true);
  return agente == Agente::Inventario ? TAgentInventario::Apertura(TAgentInventario::Accesso::SenzaCommit)
                                      : kFastDDT;
}

struct OpeningCase {
  const char* name;
  Agente agente;
  std::int32_t utente;
  const char* ditta;
  const char* status;     // of the reply
  const char* messaggio;  // its beginning
};
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

const OpeningCase kOpenings[] = {
    {.name = "InventoryOpens", .agente = Agente::Inventario, .utente = 1, .ditta = "DEMO", .status = "0",
     .messaggio = ""},
    {.name = "FastDDTOpens", .agente = Agente::FastDDT, .utente = 1, .ditta = "DEMO", .status = "1", .messaggio = ""},
    {.name = "NoUserEvenWithoutCompany", .agente = Agente::FastDDT, .utente = 0, .ditta = "", .status = "-1",
     .messaggio = "Utente mancante"},
    {.name = "NoCompany", .agente = Agente::Inventario, .utente = 1, .ditta = "", .status = "-1",
     .messaggio = "Ditta mancante"},
    {.name = "InventoryUserUnknown", .agente = Agente::Inventario, .utente = 99, .ditta = "DEMO", .status = "-1",
     .messaggio = "Utente 99 non trovato"},
    {.name = "InventoryNoArchive", .agente = Agente::Inventario, .utente = 1, .ditta = "ALTRA", .status = "-1",
     .messaggio = "Parametro \"Archivio\" non impostato nel PelkIni dell'utente 1"},
    {.name = "FastDDTNoArchive", .agente = Agente::FastDDT, .utente = 1, .ditta = "ALTRA", .status = "-1",
     .messaggio = "Connessione database non riuscita"},
};

class OpeningTest : public ::testing::TestWithParam<OpeningCase> {
 protected:
  DemoDatabases demo_;
};

// The whole opening of an operation, as the frame runs each agent's.
TEST_P(OpeningTest, StatusAndMessage) {
  const OpeningCase& c = GetParam();
  Operazione operazione;
  bool lavorato = false;
  auto reply = operazione.Esegui<TResponse>(AperturaDi(c.agente), Richiesta(c.utente, c.ditta), [&](TResponse&) {
    lavorato = true;
    Statement s(operazione.Db(), operazione.GetTransaction(), "SELECT COUNT(*) AS N FROM ANAMAG");
    s.Execute();
    EXPECT_GT(s.AsInteger("N"), 0);
  });
  EXPECT_EQ(lavorato, std::string(c.status) != "-1") << c.name;
  EXPECT_EQ(reply.Status, c.status);
  EXPECT_EQ(reply.Messaggio.substr(0, std::string(c.messaggio).size()), c.messaggio) << reply.Messaggio;
  if (std::string(c.messaggio).empty()) {
    EXPECT_EQ(reply.Messaggio, "");
  }
}

INSTANTIATE_TEST_SUITE_P(All, OpeningTest, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

// The strict opener wraps the cause after a carriage return; the other is bare.
TEST(OperazioneTest, DatabaseFailureWording) {
  DemoDatabases demo;
  Database users = demo.OpenUserDirectory();
  Exec(users, "UPDATE TABPELK SET VALORE = '/nessuna/cartella/archivio.fdb' WHERE UTENTE = 1 AND PARAMETRO = 'Archivio'");
  Operazione operazione;
  auto reply = operazione.Esegui<TResponse>(AperturaDi(Agente::Inventario), Richiesta(1, "DEMO"), [](TResponse&) {});
  EXPECT_EQ(reply.Status, "-1");
  ASSERT_GT(reply.Messaggio.size(), 34u);
  EXPECT_EQ(reply.Messaggio.substr(0, 34), "Connessione database non riuscita\r");
}

// The goods-receipt and location routes answer with Firebird's reason after the
// fixed text; the fast delivery note keeps the bare text.
TEST(OperazioneTest, CompanyDatabaseFailureCarriesTheReasonWhereTheRouteShowsIt) {
  DemoDatabases demo;
  test::ScopedOperatorDesk desk;  // cancels the server-and-disk prompt
  Database users = demo.OpenUserDirectory();
  Exec(users, "UPDATE UTENTI SET PELK = '[DEMO]' || ASCII_CHAR(10) || 'Archivio=/nessuna/cartella/archivio.fdb' "
              "WHERE CODICE = 1");
  AperturaOperazione web;
  web.fallimento = Fallimento::Web;
  web.database = DatabaseDitta::InterattivoConCausa;
  web.transazione = false;
  try {
    Operazione operazione;
    operazione.Esegui<TResponse>(web, Richiesta(1, "DEMO"), [](TResponse&) { FAIL() << "worked"; });
    FAIL() << "opened";
  } catch (const CompanyDatabaseError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Connessione database non riuscita\r", 0), 0u) << m;
    EXPECT_NE(m.find("/nessuna/cartella/archivio.fdb"), std::string::npos) << m;
  }
  Operazione operazione;
  auto reply = operazione.Esegui<TResponse>(AperturaDi(Agente::FastDDT), Richiesta(1, "DEMO"), [](TResponse&) {});
  EXPECT_EQ(reply.Status, "-1");
  EXPECT_EQ(reply.Messaggio, "Connessione database non riuscita");
}

// An error thrown between two writes leaves neither: only the frame's commit,
// after the work, keeps it.
TEST(OperazioneTest, FailureRollsBackAndCommitKeeps) {
  DemoDatabases demo;
  Database company = demo.OpenCompany();
  const std::string prima = QueryText(company, "SELECT COUNT(*) FROM LOGINVENTARIO");
  auto inserisci = [](Operazione& o, int id) {
    Statement st(o.Db(), o.GetTransaction(),
                 "INSERT INTO LOGINVENTARIO (ID, CODICEARTICOLO, NOMEINVENTARIO) VALUES (:ID, 'ART001', 'PROVA')");
    st.SetInt32("ID", id);
    st.Execute();
  };
  const AperturaOperazione apertura = TAgentFastDDT::Apertura(Fine::Commit, false);
  for (bool commit : {false, true}) {
    Operazione operazione;
    auto reply = operazione.Esegui<TResponse>(apertura, Richiesta(1, "DEMO"), [&](TResponse& r) {
      inserisci(operazione, 900001);
      r.Messaggio = "kept";
      if (!commit) throw std::runtime_error("between the writes");
      inserisci(operazione, 900002);
    });
    EXPECT_EQ(reply.Status, commit ? "1" : "-1");
    EXPECT_EQ(reply.Messaggio, commit ? "kept" : "between the writes");
    EXPECT_EQ(QueryText(company, "SELECT COUNT(*) FROM LOGINVENTARIO"),
              std::to_string(std::stoi(prima) + (commit ? 2 : 0)))
        << "commit " << commit;
  }
}

// The frame's order: the opening once, then the turn with no transaction
// begun, then the work in a begun transaction; after the operation nothing is
// left active.
TEST(OperazioneTest, TurnBeforeTheTransactionAndOpeningOnce) {
  DemoDatabases demo;
  Operazione operazione;
  std::vector<std::string> passi;
  auto reply = operazione.Esegui<TResponse>(
      AperturaDi(Agente::FastDDT), Richiesta(1, "DEMO"),
      [&] {
        passi.push_back(std::string("turn, open ") + std::to_string(operazione.AperturaDatabase()) + ", active " +
                        std::to_string(operazione.GetTransaction().InTransaction()));
        return SharedTurn();
      },
      [&](TResponse&) {
        passi.push_back("work, active " + std::to_string(operazione.GetTransaction().InTransaction()));
      });
  EXPECT_EQ(reply.Status, "1") << reply.Messaggio;
  std::string ordine;
  for (const auto& passo : passi) ordine += (ordine.empty() ? "" : "; ") + passo;
  EXPECT_EQ(ordine, "turn, open 1, active 0; work, active 1");
  EXPECT_FALSE(operazione.GetTransaction().InTransaction());
  EXPECT_EQ(operazione.AperturaDatabase(), 1);
}

// A failing turn answers with its text, and the work never runs.
TEST(OperazioneTest, FailedTurnStopsBeforeTheWork) {
  DemoDatabases demo;
  Operazione operazione;
  bool lavorato = false;
  auto reply = operazione.Esegui<TResponse>(
      AperturaDi(Agente::FastDDT), Richiesta(1, "DEMO"),
      []() -> SharedTurn { throw std::runtime_error("turno non concesso"); },
      [&](TResponse&) { lavorato = true; });
  EXPECT_EQ(reply.Status, "-1");
  EXPECT_EQ(reply.Messaggio, "turno non concesso");
  EXPECT_FALSE(lavorato);
}

struct Scontro : std::runtime_error {
  Scontro() : std::runtime_error("scontro") {}
};
bool EScontro(const std::exception& e) { return dynamic_cast<const Scontro*>(&e) != nullptr; }

// A clash rolls its try back and runs begin -> work -> commit again, under the
// one opening and the one turn; each try starts from a fresh reply. When the
// time runs out the last try's failure is answered with the notice first.
TEST(OperazioneTest, ClashIsTriedAgainUnderOneOpening) {
  DemoDatabases demo;
  Database company = demo.OpenCompany();
  const std::string prima = QueryText(company, "SELECT COUNT(*) FROM LOGINVENTARIO");
  AperturaOperazione apertura = TAgentFastDDT::Apertura(Fine::Commit, false);
  apertura.conflitto = EScontro;
  apertura.tempoTentativi = std::chrono::seconds(60);
  apertura.avvisoTentativi = "riprovare";
  Operazione operazione;
  int turni = 0, tentativi = 0;
  auto reply = operazione.Esegui<TResponse>(
      apertura, Richiesta(1, "DEMO"),
      [&] {
        ++turni;
        return SharedTurn();
      },
      [&](TResponse& r) {
        ++tentativi;
        EXPECT_EQ(r.Messaggio, "") << "try " << tentativi;
        r.Messaggio = "try " + std::to_string(tentativi);
        Statement st(operazione.Db(), operazione.GetTransaction(),
                     "INSERT INTO LOGINVENTARIO (ID, CODICEARTICOLO, NOMEINVENTARIO) VALUES (:ID, 'ART001', 'PROVA')");
        st.SetInt32("ID", 900100 + tentativi);
        st.Execute();
        if (tentativi < 3) throw Scontro();
      });
  EXPECT_EQ(reply.Status, "1") << reply.Messaggio;
  EXPECT_EQ(reply.Messaggio, "try 3");
  EXPECT_EQ(tentativi, 3);
  EXPECT_EQ(turni, 1);
  EXPECT_EQ(operazione.AperturaDatabase(), 1);
  // Only the last try's row is kept.
  EXPECT_EQ(QueryText(company, "SELECT COUNT(*) FROM LOGINVENTARIO"), std::to_string(std::stoi(prima) + 1));
  EXPECT_EQ(QueryText(company, "SELECT ID FROM LOGINVENTARIO WHERE ID > 900100"), "900103");

  apertura.tempoTentativi = std::chrono::milliseconds(0);
  Operazione finita;
  auto esaurita = finita.Esegui<TResponse>(apertura, Richiesta(1, "DEMO"), [](TResponse&) { throw Scontro(); });
  EXPECT_EQ(esaurita.Status, "-1");
  EXPECT_EQ(esaurita.Messaggio, "riprovare\rscontro");
}

// A confirmation opens the user and the archive once, though it takes its turn
// between the opening and the transaction.
TEST(OperazioneTest, ConfirmationOpensOnce) {
  DemoDatabases demo;
  TAgentInventario agente;
  TInventarioConfermaQuantitaRequest request;
  request.UtenteId = 1;
  request.Ditta = "DEMO";
  request.Codice = "ART001";
  request.Quantita = 5;
  auto reply = agente.ConfermaQuantita(request);
  EXPECT_EQ(agente.Frame().AperturaDatabase(), 1) << reply.Status << " " << reply.Messaggio;
}

// The inventory reads a parameter once per operation; the fast delivery note
// keeps only the names of its opening, for one try, and reads any other anew
// every time.
TEST(OperazioneTest, ParameterCacheFollowsTheOpening) {
  DemoDatabases demo;
  Database company = demo.OpenCompany();
  Exec(company, "DELETE FROM TABX WHERE NOME = 'ProvaSessione'");
  Exec(company, "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (990001, 'ProvaSessione', ' 7', NULL)");
  Exec(company, "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (990002, 'ProvaSessione', '1', 1)");
  for (Agente agente : {Agente::Inventario, Agente::FastDDT}) {
    Operazione operazione;
    auto reply = operazione.Esegui<TResponse>(AperturaDi(agente), Richiesta(1, "DEMO"), [&](TResponse&) {
      EXPECT_EQ(operazione.Intero("ProvaSessione", FonteParametro::TabX), 7);
      EXPECT_FALSE(operazione.Flag("ProvaSessione", FonteParametro::TabX));
      const std::string maiuscole = operazione.Parametro("FastDDTUpperCase", FonteParametro::TabX);
      // Changed in the operation's own transaction, so both openings could see it.
      Statement cambia(operazione.Db(), operazione.GetTransaction(),
                       "UPDATE TABX SET TESTO = '1' WHERE NOME = 'ProvaSessione' AND UTENTE IS NULL");
      cambia.Execute();
      Statement cambiaMaiuscole(operazione.Db(), operazione.GetTransaction(),
                                "UPDATE TABX SET TESTO = 'cambiato' WHERE NOME = 'FastDDTUpperCase'");
      cambiaMaiuscole.Execute();
      EXPECT_EQ(operazione.Flag("ProvaSessione", FonteParametro::TabX), agente == Agente::FastDDT)
          << static_cast<int>(agente);
      // A name of the opening is read once by both.
      EXPECT_EQ(operazione.Parametro("FastDDTUpperCase", FonteParametro::TabX), maiuscole)
          << static_cast<int>(agente);
    });
    EXPECT_EQ(reply.Messaggio, "");
  }
  Operazione perUtente;
  perUtente.Esegui<TResponse>(AperturaDi(Agente::FastDDT), Richiesta(1, "DEMO"), [&](TResponse&) {
    EXPECT_EQ(perUtente.Parametro("ProvaSessione", FonteParametro::TabXUtente), "1");
  });
}

struct MagazzinoCase {
  const char* name;
  const char* valore;  // nullptr: no value
  std::int32_t inventario;
  std::int32_t fastDDT;  // -1: conversion error
};
void PrintTo(const MagazzinoCase& c, std::ostream* os) { *os << c.name; }

const MagazzinoCase kMagazzini[] = {
    {.name = "Number", .valore = "3", .inventario = 3, .fastDDT = 3},
    {.name = "Missing", .valore = nullptr, .inventario = 0, .fastDDT = 0},
    {.name = "NotANumber", .valore = "tre", .inventario = 0, .fastDDT = -1},
};

class MagazzinoTest : public ::testing::TestWithParam<MagazzinoCase> {};

// The current-user component reads a warehouse that is not a number as 0; the
// settings object's reading fails with the conversion error.
TEST_P(MagazzinoTest, EachSourceItsRule) {
  const MagazzinoCase& c = GetParam();
  DemoDatabases demo;
  Database users = demo.OpenUserDirectory();
  Exec(users, "DELETE FROM TABPELK WHERE UTENTE = 1 AND PARAMETRO = 'MagazzinoCorrente'");
  std::string pelk = "[DEMO]' || ASCII_CHAR(10) || 'Archivio=" + demo.CompanyFile() + "' || ASCII_CHAR(10) || '";
  if (c.valore) {
    Exec(users, std::string("INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO) "
                            "VALUES (1, 'DEMO', 'MagazzinoCorrente', '") + c.valore + "', 9)");
    pelk += std::string("MagazzinoCorrente=") + c.valore;
  }
  Exec(users, "UPDATE UTENTI SET PELK = '" + pelk + "' WHERE CODICE = 1");

  Operazione inventario;
  inventario.Esegui<TResponse>(AperturaDi(Agente::Inventario), Richiesta(1, "DEMO"), [&](TResponse&) {
    EXPECT_EQ(inventario.Magazzino(), c.inventario);
  });

  // Read on its own (a database given to the frame), or with the company
  // database in the same reading of the directory: the same rule either way,
  // applied only when asked.
  Database company = demo.OpenCompany();
  for (bool conDatabase : {false, true}) {
    Operazione fast;
    if (!conDatabase) fast.SuDatabase(company);
    bool aperta = false;
    fast.Esegui<TResponse>(AperturaDi(Agente::FastDDT), Richiesta(1, "DEMO"), [&](TResponse&) {
      aperta = true;
      if (c.fastDDT < 0)
        EXPECT_THROW(fast.Magazzino(), NotAnInteger) << conDatabase;
      else
        EXPECT_EQ(fast.Magazzino(), c.fastDDT) << conDatabase;
    });
    EXPECT_TRUE(aperta) << conDatabase;
  }
}

INSTANTIATE_TEST_SUITE_P(All, MagazzinoTest, ::testing::ValuesIn(kMagazzini),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
