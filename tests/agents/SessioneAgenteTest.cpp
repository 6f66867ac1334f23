// The agent session on the demo databases: user MARIO (1) works on DEMO, whose
// archive is the demo company; LUCIA (2) has warehouse 2.

#include "agents/sessione/TSessioneAgente.h"

#include <gtest/gtest.h>

#include <string>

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

// The two ways an agent opens its session, as the agents' openings run them.
enum class Agente { Inventario, FastDDT };

const char* StatusIniziale(Agente agente) { return agente == Agente::Inventario ? "0" : "1"; }

void Apri(Agente agente, TSessioneAgente& sessione, const TRequest& request) {
  if (agente == Agente::Inventario) {
    sessione.ConservaParametri();
    sessione.LeggiTabX(TransazioneTabX::DellOperazione);
    sessione.ImpostaUtenteDitta(request);
    sessione.ApriSessioneUtente();
    sessione.ApriArchivioUtente();
  } else {
    sessione.LeggiTabX(TransazioneTabX::DellOperazioneSeEsiste);
    sessione.ImpostaUtenteDitta(request);
    sessione.ApriDatabaseDittaConMagazzino();
  }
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

// The whole opening of an operation, as each agent runs it.
TEST_P(OpeningTest, StatusAndMessage) {
  const OpeningCase& c = GetParam();
  TSessioneAgente sessione;
  auto reply = sessione.Esegui<TResponse>(StatusIniziale(c.agente), [&](TResponse&) {
    Apri(c.agente, sessione, Richiesta(c.utente, c.ditta));
    sessione.IniziaTransazione();
    Statement s(sessione.Db(), sessione.GetTransaction(), "SELECT COUNT(*) AS N FROM ANAMAG");
    s.Execute();
    EXPECT_GT(s.AsInteger("N"), 0);
  });
  EXPECT_EQ(reply.Status, c.status);
  EXPECT_EQ(reply.Messaggio.substr(0, std::string(c.messaggio).size()), c.messaggio) << reply.Messaggio;
  if (std::string(c.messaggio).empty()) {
    EXPECT_EQ(reply.Messaggio, "");
  }
}

INSTANTIATE_TEST_SUITE_P(All, OpeningTest, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

// The strict opener wraps the cause after a carriage return; the other is bare.
TEST(SessioneAgenteTest, DatabaseFailureWording) {
  DemoDatabases demo;
  Database users = demo.OpenUserDirectory();
  Exec(users, "UPDATE TABPELK SET VALORE = '/nessuna/cartella/archivio.fdb' WHERE UTENTE = 1 AND PARAMETRO = 'Archivio'");
  TSessioneAgente sessione;
  auto reply = sessione.Esegui<TResponse>("0", [&](TResponse&) { Apri(Agente::Inventario, sessione, Richiesta(1, "DEMO")); });
  EXPECT_EQ(reply.Status, "-1");
  ASSERT_GT(reply.Messaggio.size(), 34u);
  EXPECT_EQ(reply.Messaggio.substr(0, 34), "Connessione database non riuscita\r");
}

// The goods-receipt and location routes answer with Firebird's reason after the
// fixed text; the fast delivery note keeps the bare text.
TEST(SessioneAgenteTest, CompanyDatabaseFailureCarriesTheReasonWhereTheRouteShowsIt) {
  DemoDatabases demo;
  test::ScopedOperatorDesk desk;  // cancels the server-and-disk prompt
  Database users = demo.OpenUserDirectory();
  Exec(users, "UPDATE UTENTI SET PELK = '[DEMO]' || ASCII_CHAR(10) || 'Archivio=/nessuna/cartella/archivio.fdb' "
              "WHERE CODICE = 1");
  try {
    TSessioneAgente sessione;
    sessione.Imposta(1, "DEMO");
    sessione.ApriDatabaseDitta(ErroreConnessione::ConCausa);
    FAIL() << "opened";
  } catch (const CompanyDatabaseError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Connessione database non riuscita\r", 0), 0u) << m;
    EXPECT_NE(m.find("/nessuna/cartella/archivio.fdb"), std::string::npos) << m;
  }
  try {
    TSessioneAgente sessione;
    Apri(Agente::FastDDT, sessione, Richiesta(1, "DEMO"));
    FAIL() << "opened";
  } catch (const CompanyDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Connessione database non riuscita");
  }
}

// An error thrown between two writes leaves neither: only Commit keeps work.
TEST(SessioneAgenteTest, FailureRollsBackAndCommitKeeps) {
  DemoDatabases demo;
  Database company = demo.OpenCompany();
  const std::string prima = QueryText(company, "SELECT COUNT(*) FROM LOGINVENTARIO");
  auto inserisci = [](TSessioneAgente& s, int id) {
    Statement st(s.Db(), s.GetTransaction(),
                 "INSERT INTO LOGINVENTARIO (ID, CODICEARTICOLO, NOMEINVENTARIO) VALUES (:ID, 'ART001', 'PROVA')");
    st.SetInt32("ID", id);
    st.Execute();
  };
  for (bool commit : {false, true}) {
    TSessioneAgente sessione;
    auto reply = sessione.Esegui<TResponse>("1", [&](TResponse& r) {
      Apri(Agente::FastDDT, sessione, Richiesta(1, "DEMO"));
      sessione.IniziaTransazione();
      inserisci(sessione, 900001);
      r.Messaggio = "kept";
      if (!commit) throw std::runtime_error("between the writes");
      inserisci(sessione, 900002);
      sessione.Commit();
    });
    EXPECT_EQ(reply.Status, commit ? "1" : "-1");
    EXPECT_EQ(reply.Messaggio, commit ? "kept" : "between the writes");
    EXPECT_EQ(QueryText(company, "SELECT COUNT(*) FROM LOGINVENTARIO"),
              std::to_string(std::stoi(prima) + (commit ? 2 : 0)))
        << "commit " << commit;
  }
}

// The inventory reads a parameter once per operation; the fast delivery note
// reads it anew every time.
TEST(SessioneAgenteTest, ParameterCacheFollowsTheOpening) {
  DemoDatabases demo;
  Database company = demo.OpenCompany();
  Exec(company, "DELETE FROM TABX WHERE NOME = 'ProvaSessione'");
  Exec(company, "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (990001, 'ProvaSessione', ' 7', NULL)");
  Exec(company, "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (990002, 'ProvaSessione', '1', 1)");
  for (Agente agente : {Agente::Inventario, Agente::FastDDT}) {
    TSessioneAgente sessione;
    Apri(agente, sessione, Richiesta(1, "DEMO"));
    sessione.IniziaTransazione();
    EXPECT_EQ(sessione.Intero("ProvaSessione", FonteParametro::TabX), 7);
    EXPECT_FALSE(sessione.Flag("ProvaSessione", FonteParametro::TabX));
    // Changed in the operation's own transaction, so both openings could see it.
    Statement cambia(sessione.Db(), sessione.GetTransaction(),
                     "UPDATE TABX SET TESTO = '1' WHERE NOME = 'ProvaSessione' AND UTENTE IS NULL");
    cambia.Execute();
    EXPECT_EQ(sessione.Flag("ProvaSessione", FonteParametro::TabX), agente == Agente::FastDDT)
        << StatusIniziale(agente);
  }
  TSessioneAgente perUtente;
  Apri(Agente::FastDDT, perUtente, Richiesta(1, "DEMO"));
  EXPECT_EQ(perUtente.Parametro("ProvaSessione", FonteParametro::TabXUtente), "1");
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

  TSessioneAgente inventario;
  inventario.ImpostaUtenteDitta(Richiesta(1, "DEMO"));
  EXPECT_EQ(inventario.MagazzinoUtenteCorrente(), c.inventario);

  // Read on its own, or with the company database in the same reading of the
  // directory: the same rule either way, applied only when asked.
  for (bool conDatabase : {false, true}) {
    TSessioneAgente fast;
    fast.ImpostaUtenteDitta(Richiesta(1, "DEMO"));
    if (conDatabase) fast.ApriDatabaseDittaConMagazzino();
    if (c.fastDDT < 0)
      EXPECT_THROW(fast.MagazzinoValoriUtente(), NotAnInteger) << conDatabase;
    else
      EXPECT_EQ(fast.MagazzinoValoriUtente(), c.fastDDT) << conDatabase;
  }
}

INSTANTIATE_TEST_SUITE_P(All, MagazzinoTest, ::testing::ValuesIn(kMagazzini),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
