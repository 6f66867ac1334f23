// The inventory agent called directly, on copies of the demo databases: user
// MARIO (1) counts warehouse 1 of DEMO, inventory "INVENTARIO 2025"; labels go
// to scripted printers.

#include "agents/inventory/TAgentInventario.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/ScriptedPrinters.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;
using test::DemoDatabases;
using test::Exec;
using test::QueryText;
using test::ScopedStampanti;

// Builds any request type of the agent with the user and company filled in. The other fields keep
// their value-initialised state for the caller to set.
template <class R>
R Richiesta(std::string codice = {}, std::string estensione = {}) {
  R r{};
  r.UtenteId = 1;
  r.Ditta = "DEMO";
  // Resolved at compile time: a request type without Codice skips the block, so configuration and
  // barcode requests can use the same helper. A type that has Codice must have Estensione too, or
  // it does not compile.
  if constexpr (requires { r.Codice; }) {
    r.Codice = std::move(codice);
    r.Estensione = std::move(estensione);
  }
  return r;
}

// One count as a terminal would send it. The quantity may be zero or negative, and the tests use
// both to correct an earlier count.
TInventarioConfermaQuantitaRequest Conta(const std::string& codice, std::int32_t quantita,
                                         const std::string& estensione = {}) {
  auto r = Richiesta<TInventarioConfermaQuantitaRequest>(codice, estensione);
  r.Quantita = quantita;
  return r;
}

// GoogleTest builds the fixture anew for each test, so each one changes its own copy of the demo
// data and can rely on the demo's ids and stock figures.
class InventarioAgenteTest : public ::testing::Test {
 protected:
  std::string Q(const std::string& sql) { return QueryText(company_, sql); }
  // Changes a setting that exists already; for an unknown name the UPDATE matches no row and
  // nothing is set. The text goes into the SQL unescaped, so it must not contain an apostrophe.
  void Tabx(const std::string& nome, const std::string& testo) {
    Exec(company_, "UPDATE TABX SET TESTO = '" + testo + "' WHERE NOME = '" + nome + "'");
  }
  // Stock of an article in warehouse 1, latest opening.
  std::string Presente(const std::string& codice) {
    return Q("SELECT QUANTITAPRESENTE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = '" + codice +
             "'");
  }
  // Every stored column of the adjustment movements of an article after the
  // demo's own.
  std::string Movimenti(const std::string& codice) {
    // Each movement becomes one comma-separated text, and LIST joins them in order of ID. COALESCE
    // is needed because joining a NULL makes the whole text NULL, and LIST would then silently
    // leave the movement out. Today's date is replaced by a fixed word so that the expected texts
    // can be constants.
    return Q("SELECT LIST(R, ' | ') FROM (SELECT MAGAZZINO || ',' || CAUSALE || ',' || "
             "IIF(DATA = CURRENT_DATE, 'oggi', DATA) || ',' || NOMEOPERAZIONE || ',' || "
             "COALESCE(CODICECLIENTE, '-') || ',' || COALESCE(CODICEFORNITORE, '-') || ',' || CODICEARTICOLO || ',' || "
             "COALESCE(ESTENSIONECODICEART, '-') || ',' || CAST(QUANTITA AS INTEGER) || ',' || "
             "COALESCE(CAST(PREZZO AS NUMERIC(9, 4)), 'null') AS R "
             "FROM MOVMAG WHERE ID > 24 AND CODICEARTICOLO = '" + codice + "' ORDER BY ID)");
  }
  // Every stored column of the log rows of an article after the demo's own.
  std::string Log(const std::string& codice) {
    // The time of day cannot be predicted, so only its presence is reported. The last four values
    // are the stock after the count, the quantity counted, the running total of the inventory and
    // the warehouse.
    return Q("SELECT LIST(R, ' | ') FROM (SELECT NOMEINVENTARIO || ',' || IIF(DATA = CURRENT_DATE, 'oggi', DATA) || "
             "',' || IIF(ORA IS NULL, 'no', 'si') || ',' || OPERATORE || ',' || CODICEARTICOLO || ',' || "
             "COALESCE(ESTENSIONECODICE, '-') || ',' || CAST(QUANTITAPRESENTE AS INTEGER) || ',' || "
             "CAST(QUANTITARILEVATA AS INTEGER) || ',' || CAST(QUANTITARILEVATATOTALE AS INTEGER) || ',' || "
             "NR_MAGAZZINO AS R FROM LOGINVENTARIO WHERE ID > 2 AND "
             "CODICEARTICOLO = '" + codice + "' ORDER BY ID)");
  }

  // Has to stay declared before company_, which is initialised from it. Members are destroyed in
  // reverse order, so the connection also closes before the copied databases go away.
  DemoDatabases demo_;
  Database company_ = demo_.OpenCompany();
};

// --- configuration checks, in their order ----------------------------------

struct ConfigCase {
  const char* name;
  // Run unconditionally of the second statement, so a case may change the company settings, the
  // user's settings, or both.
  const char* companySql;  // run on the company database first ("" for none)
  const char* userSql;     // run on the user directory first
  // The complete text, compared for equality; the same text is expected from the check and from
  // the confirmation.
  const char* messaggio;   // "" for Status "0"
};
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// Some cases break two settings at once to pin the order: with both names empty the inventory name
// is reported, and with both causals empty the decrease. Together they also show that a deleted
// row, NULL, empty text and a non-numeric warehouse all count as missing.
const ConfigCase kConfigurazioni[] = {
    {"Complete", "", "", ""},
    {"NoInventoryName", "UPDATE TABX SET TESTO = '' WHERE NOME IN ('NomeInventario', 'NomeRettificheInventario')", "",
     "Manca l'impostazione del nome inventario"},
    {"NoAdjustmentName", "DELETE FROM TABX WHERE NOME = 'NomeRettificheInventario'", "",
     "Manca l'impostazione del nome rettifiche di magazzino"},
    {"NoDecreaseCausal", "UPDATE TABX SET TESTO = NULL WHERE NOME LIKE 'CausaleRettifiche%'", "",
     "Manca l'impostazione della causale di rettifica magazzino (decremento)"},
    {"NoIncreaseCausal", "UPDATE TABX SET TESTO = '' WHERE NOME = 'CausaleRettificheIncremento'", "",
     "Manca l'impostazione della causale di rettifica magazzino (incremento)"},
    {"NoInventoryWarehouse", "UPDATE TABX SET TESTO = 'uno' WHERE NOME = 'TermInventario_NrMagazzino'", "",
     "Manca l'impostazione del magazzino di riferimento per l'inventario"},
    {"CurrentWarehouseNotANumber", "",
     "UPDATE TABPELK SET VALORE = 'A1' WHERE UTENTE = 1 AND INTESTAZIONE = 'DEMO' AND PARAMETRO = 'MagazzinoCorrente'",
     "Manca l'impostazione del magazzino corrente dell'utente 1"},
    {"OtherWarehouse", "UPDATE TABX SET TESTO = '5' WHERE NOME = 'TermInventario_NrMagazzino'", "",
     "Si prega di settare il MAGAZZINO CORRENTE dell'utente 1 con il valore previsto dalle impostazioni inventario "
     "corrente"},
};

class ConfigurazioneTest : public InventarioAgenteTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigurazioneTest, CheckAndConfirmationRefuseInOrder) {
  const ConfigCase& c = GetParam();
  // Looks at the first character, so an empty string means there is nothing to run.
  if (*c.companySql) Exec(company_, c.companySql);
  if (*c.userSql) {
    // Lives only in this block, so the connection to the user directory is gone before the agent
    // reads the changed value.
    Database users = demo_.OpenUserDirectory();
    Exec(users, c.userSql);
  }
  const std::string status = *c.messaggio ? "-1" : "0";
  auto check = TAgentInventario().CheckConfigurazione(Richiesta<TInventarioCheckConfigurazioneRequest>());
  EXPECT_EQ(check.Status, status);
  EXPECT_EQ(check.Messaggio, c.messaggio);
  // Taken after the preparing SQL and before the confirmation, so the later comparison measures
  // the confirmation alone.
  const std::string movimenti = Q("SELECT COUNT(*) FROM MOVMAG");
  // ART001 has a stock of 100, so a count of 7 would book a movement if the configuration were
  // accepted. That makes the unchanged row counts below a real proof of refusal.
  auto conferma = TAgentInventario().ConfermaQuantita(Conta("ART001", 7));
  EXPECT_EQ(conferma.Messaggio, c.messaggio);
  if (*c.messaggio) {
    EXPECT_EQ(Q("SELECT COUNT(*) FROM MOVMAG"), movimenti);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM LOGINVENTARIO"), "2");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurazioneTest, ::testing::ValuesIn(kConfigurazioni),
                         [](const auto& info) { return std::string(info.param.name); });

// --- confirmation -----------------------------------------------------------

TEST_F(InventarioAgenteTest, FirstCountReplacesFurtherCountsAdd) {
  // ART001: stock 100 at an average price of 0.25 (opening 50 at 0.125, 200 bought at 0.25).
  const std::string prezzo = Q("SELECT CAST(PREZZOMEDIO AS NUMERIC(9, 4)) FROM PROGMAG WHERE ID = 4");
  // The price was read before this point because the first movement must carry the average price
  // that was stored before it.
  TAgentInventario agente;
  EXPECT_EQ(agente.ConfermaQuantita(Conta("ART001", 7)).Status, "0");
  EXPECT_EQ(Presente("ART001"), "7");
  // The first count replaces the stock, so the difference 100 - 7 = 93 is booked out with the
  // decrease causal. A decrease names the customer and leaves the supplier empty; an increase does
  // the opposite.
  EXPECT_EQ(Movimenti("ART001"), "1,RETTDEC,oggi,RETTIFICA INVENTARIO,C99999,-,ART001,-,93," + prezzo);
  EXPECT_EQ(Log("ART001"), "INVENTARIO 2025,oggi,si,1,ART001,-,7,7,7,1");

  // New agent objects for the further counts show that "already counted" is read from the database
  // and not remembered in the agent. The sums run 7 + 4 = 11, 11 - 2 = 9, 9 + 0 = 9.
  EXPECT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART001", 4)).Status, "0");
  EXPECT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART001", -2)).Status, "0");
  EXPECT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART001", 0)).Status, "0");
  EXPECT_EQ(Presente("ART001"), "9");
  // The price is the average price stored before each movement.
  EXPECT_EQ(Movimenti("ART001"),
            "1,RETTDEC,oggi,RETTIFICA INVENTARIO,C99999,-,ART001,-,93," + prezzo + " | " +
                "1,RETTINC,oggi,RETTIFICA INVENTARIO,-,F99999,ART001,-,4," +
                Q("SELECT CAST(PREZZOMEDIO AS NUMERIC(9, 4)) FROM PROGMAG WHERE ID = 4") + " | " +
                "1,RETTDEC,oggi,RETTIFICA INVENTARIO,C99999,-,ART001,-,2," +
                Q("SELECT CAST(PREZZOMEDIO AS NUMERIC(9, 4)) FROM PROGMAG WHERE ID = 4"));
  // Four log rows against three movements: the count of zero changes no stock and books nothing,
  // but it is still logged.
  EXPECT_EQ(Log("ART001"),
            "INVENTARIO 2025,oggi,si,1,ART001,-,7,7,7,1 | INVENTARIO 2025,oggi,si,1,ART001,-,11,4,11,1 | "
            "INVENTARIO 2025,oggi,si,1,ART001,-,9,-2,9,1 | INVENTARIO 2025,oggi,si,1,ART001,-,9,0,9,1");
}

TEST_F(InventarioAgenteTest, FirstCountEqualToStockBooksNothingButTheLog) {
  // The stock of ART003 is already 12, so the difference is zero. Code and extension together
  // identify the article here, and the extension is carried into the log.
  EXPECT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART003", 12, "BLU")).Status, "0");
  EXPECT_EQ(Movimenti("ART003"), "");
  EXPECT_EQ(Log("ART003"), "INVENTARIO 2025,oggi,si,1,ART003,BLU,12,12,12,1");
}

TEST_F(InventarioAgenteTest, ArticleWithoutProgressiveRowGetsOne) {
  // Stock is taken as zero when the article has no PROGMAG row, so all 5 pieces are an increase.
  // There is no average price to use either, hence the null price.
  EXPECT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART006", 5)).Status, "0");
  EXPECT_EQ(Movimenti("ART006"), "1,RETTINC,oggi,RETTIFICA INVENTARIO,-,F99999,ART006,-,5,null");
  EXPECT_EQ(Presente("ART006"), "5");
  EXPECT_EQ(Log("ART006"), "INVENTARIO 2025,oggi,si,1,ART006,-,5,5,5,1");
}

struct PrezzoCase {
  const char* name;
  // Only the exact text "1" switches the average price on; "true" leaves it off.
  const char* flag;       // "PrezzoMedioInMovInventario"
  // Goes into the UPDATE without quotes, so it must be a valid SQL number.
  const char* prezzoMedio;  // stored before the count
  // Written the way Movimenti prints it: four decimals, or the word null.
  const char* prezzo;     // of the movement
};
void PrintTo(const PrezzoCase& c, std::ostream* os) { *os << c.name; }

// Besides the flag, the average must be greater than zero. Zero and negative averages give no
// price at all rather than a price of 0.
const PrezzoCase kPrezzi[] = {
    {"AveragePrice", "1", "1.5", "1.5000"},
    {"FlagOff", "0", "1.5", "null"},
    {"FlagNotExactlyOne", "true", "1.5", "null"},
    {"ZeroAverageIsNull", "1", "0", "null"},
    {"NegativeAverageIsNull", "1", "-2", "null"},
};

class PrezzoTest : public InventarioAgenteTest, public ::testing::WithParamInterface<PrezzoCase> {};

TEST_P(PrezzoTest, OfTheAdjustment) {
  const PrezzoCase& c = GetParam();
  Tabx("PrezzoMedioInMovInventario", c.flag);
  Exec(company_, std::string("UPDATE PROGMAG SET PREZZOMEDIO = ") + c.prezzoMedio + " WHERE ID = 4");
  // 90 against a stock of 100 gives the same decrease of 10 in every case, so only the price
  // differs.
  ASSERT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART001", 90)).Status, "0");
  EXPECT_EQ(Movimenti("ART001"), std::string("1,RETTDEC,oggi,RETTIFICA INVENTARIO,C99999,-,ART001,-,10,") + c.prezzo);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrezzoTest, ::testing::ValuesIn(kPrezzi),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InventarioAgenteTest, FailedRecalculationStoresNothingAndARetryBooksTheDifferenceOnce) {
  {
    // The article's progressive row is held by another transaction.
    Transaction altro(company_, {Tpb::concurrency, Tpb::nowait});
    altro.Start();
    // Writing a column back to itself changes no data but keeps the record locked for as long as
    // this transaction stays open.
    Statement s(company_, altro, "UPDATE PROGMAG SET UBICAZIONE = UBICAZIONE WHERE ID = 4");
    s.Execute();
    auto reply = TAgentInventario().ConfermaQuantita(Conta("ART001", 7));
    EXPECT_EQ(reply.Status, "-1");
    EXPECT_EQ(reply.Messaggio.rfind("Fallito ricalcolo progressivi articolo:\r", 0), 0u) << reply.Messaggio;
    // The database's own error text follows the agent's heading, so the cause reaches the caller.
    EXPECT_NE(reply.Messaggio.find("update conflicts with concurrent update"), std::string::npos) << reply.Messaggio;
    // The recalculation is what fails, yet neither the movement nor the log row may remain. A
    // leftover log row would make the retry count as a further count, adding 7 to the stock
    // instead of replacing it.
    EXPECT_EQ(Movimenti("ART001"), "");
    EXPECT_EQ(Log("ART001"), "");
    // Frees the record, otherwise the retry below would run into the same conflict.
    altro.Rollback();
  }
  EXPECT_EQ(TAgentInventario().ConfermaQuantita(Conta("ART001", 7)).Status, "0");
  EXPECT_EQ(Presente("ART001"), "7");
  // One movement of 100 - 7 = 93. A movement left over from the failed attempt would show up as 2
  // here.
  EXPECT_EQ(Q("SELECT COUNT(*) || ':' || CAST(SUM(QUANTITA) AS INTEGER) FROM MOVMAG WHERE ID > 24"), "1:93");
}

TEST_F(InventarioAgenteTest, SimultaneousCountsOfOneArticleAddUp) {
  constexpr int kTerminali = 6;
  std::vector<std::thread> terminali;
  // Sized in advance, so each thread writes only its own element and the vector never reallocates
  // under them.
  std::vector<std::string> esiti(kTerminali);
  for (int i = 0; i < kTerminali; ++i)
    terminali.emplace_back([&, i] {
      auto reply = TAgentInventario().ConfermaQuantita(Conta("ART002", i + 1));
      // Results are stored here and checked after the join, in the main thread. Status and message
      // are joined, so "0" also means that no message came back.
      esiti[i] = reply.Status + reply.Messaggio;
    });
  for (auto& t : terminali) t.join();
  for (const auto& e : esiti) EXPECT_EQ(e, "0");
  // ART002 was counted already (14): every count adds, 14 + 1 + ... + 6.
  EXPECT_EQ(Presente("ART002"), "35");
  // The highest running total equals the final stock, so no count worked from a total that another
  // thread had already replaced.
  EXPECT_EQ(Q("SELECT COUNT(*) || ':' || CAST(MAX(QUANTITARILEVATATOTALE) AS INTEGER) FROM LOGINVENTARIO WHERE ID > 2"), "6:35");
}

TEST_F(InventarioAgenteTest, FirstCountsAtTheSameMomentDoNotBothReplaceTheStock) {
  // The order of the two threads is open, but the result is not: whichever comes first replaces
  // the stock and the other adds, 10 + 5 or 5 + 10. If both replaced it, the stock would end at 10
  // or 5.
  std::thread a([] { TAgentInventario().ConfermaQuantita(Conta("KEPO-1234A", 10)); });
  std::thread b([] { TAgentInventario().ConfermaQuantita(Conta("KEPO-1234A", 5)); });
  a.join();
  b.join();
  EXPECT_EQ(Presente("KEPO-1234A"), "15");
}

// MARIO reaches the archive by its path, LUCIA (user 2, moved to warehouse 1)
// by another spelling of the same file and types the code with a trailing
// blank: their first counts at the same moment still take one turn, so the
// second adds to the first.
TEST_F(InventarioAgenteTest, FirstCountsThroughTwoSpellingsOfTheArchiveTakeOneTurn) {
  const fs::path archivio = demo_.CompanyFile();
  // Goes into the archive's folder, up again and back down by name, so the text of the path
  // differs while the file is the same. Turns keyed on the plain text of the path would not hold
  // the two users apart.
  const std::string giro =
      (archivio.parent_path() / "." / ".." / archivio.parent_path().filename() / archivio.filename()).string();
  Database users = demo_.OpenUserDirectory();
  Exec(users, "UPDATE TABPELK SET VALORE = '" + giro + "' WHERE UTENTE = 2 AND INTESTAZIONE = 'DEMO' AND "
              "PARAMETRO = 'Archivio'");
  // Without this the configuration check would refuse her count, because her current warehouse
  // must match that of the inventory.
  Exec(users, "UPDATE TABPELK SET VALORE = '1' WHERE UTENTE = 2 AND INTESTAZIONE = 'DEMO' AND "
              "PARAMETRO = 'MagazzinoCorrente'");
  std::string esitoMario, esitoLucia;
  // Releases both threads together just before their calls. Each request is ready by then or costs
  // next to nothing, which makes the calls likely to overlap.
  std::barrier partenza(2);
  std::thread mario([&] {
    partenza.arrive_and_wait();
    auto r = TAgentInventario().ConfermaQuantita(Conta("KEPO-1234A", 10));
    esitoMario = r.Status + r.Messaggio;
  });
  std::thread lucia([&] {
    // The trailing blank must still lead to the same article and the same turn as the code without
    // it.
    auto richiesta = Conta("KEPO-1234A ", 5);
    richiesta.UtenteId = 2;
    partenza.arrive_and_wait();
    auto r = TAgentInventario().ConfermaQuantita(richiesta);
    esitoLucia = r.Status + r.Messaggio;
  });
  mario.join();
  lucia.join();
  EXPECT_EQ(esitoMario, "0");
  EXPECT_EQ(esitoLucia, "0");
  EXPECT_EQ(Presente("KEPO-1234A"), "15");
  // Two log rows, one per operator; the later one carries the running total.
  EXPECT_EQ(Q("SELECT COUNT(*) || ':' || LIST(DISTINCT OPERATORE) || ':' || CAST(MAX(QUANTITARILEVATATOTALE) AS "
              "INTEGER) FROM LOGINVENTARIO WHERE ID > 2 AND CODICEARTICOLO = 'KEPO-1234A'"),
            "2:1,2:15");
}

struct RifiutoCase {
  const char* name;
  const char* codice;
  const char* estensione;
  // Compared as a prefix, since the agent's or the database's text may go on after it.
  const char* messaggio;  // its beginning
};
void PrintTo(const RifiutoCase& c, std::ostream* os) { *os << c.name; }

// A carriage return in the code comes back as a question mark, so the reply cannot be broken into
// extra lines by its input. The last code has 36 characters and fails in the database itself,
// whose message is passed on.
const RifiutoCase kRifiuti[] = {
    {"UnknownArticle", "NONESISTE", "", "Codice \"NONESISTE\", Estensione \"\" non corrispondenti"},
    {"WrongExtension", "ART003", "VER", "Codice \"ART003\", Estensione \"VER\" non corrispondenti"},
    {"ControlCharactersNotEchoed", "A\rB", "", "Codice \"A?B\", Estensione \"\" non corrispondenti"},
    {"CodeLongerThanItsColumn", "ART001ART001ART001ART001ART001ART001", "", "arithmetic exception"},
};

class RifiutoTest : public InventarioAgenteTest, public ::testing::WithParamInterface<RifiutoCase> {};

TEST_P(RifiutoTest, ConfirmationWritesNothing) {
  const RifiutoCase& c = GetParam();
  auto reply = TAgentInventario().ConfermaQuantita(Conta(c.codice, 3, c.estensione));
  EXPECT_EQ(reply.Status, "-1");
  EXPECT_EQ(reply.Messaggio.rfind(c.messaggio, 0), 0u) << reply.Messaggio;
  // The demo's last movement is 24 and its log holds two rows, so these checks catch any trace of
  // the refused count.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM MOVMAG WHERE ID > 24"), "0");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM LOGINVENTARIO"), "2");
}

INSTANTIATE_TEST_SUITE_P(Cases, RifiutoTest, ::testing::ValuesIn(kRifiuti),
                         [](const auto& info) { return std::string(info.param.name); });

// --- information -------------------------------------------------------------

TEST_F(InventarioAgenteTest, TimesOfEarlierCountsCarryTheHostOffset) {
  const char* prima = std::getenv("TZ");
  // Copied at once, because the pointer from getenv may become invalid when setenv changes the
  // variable.
  const std::string vecchio = prima ? prima : "";
  // POSIX zone texts count westwards, so "EST5" is UTC-5 and "-5:30" is UTC+5:30. The stored time
  // keeps its 10:15 in each zone and only the offset differs. On 1 March neither CET nor EST has
  // changed to summer time yet.
  struct Caso {
    const char* tz;
    const char* dataOra;
  } casi[] = {{"UTC0", "2025-03-01T10:15:00.000Z"},
              {"CET-1CEST,M3.5.0,M10.5.0/3", "2025-03-01T10:15:00.000+01:00"},
              {"EST5EDT,M3.2.0,M11.1.0", "2025-03-01T10:15:00.000-05:00"},
              {"<+0530>-5:30", "2025-03-01T10:15:00.000+05:30"}};
  for (const Caso& c : casi) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed variable; setting it alone is not enough for all time
    // functions.
    tzset();
    auto reply = TAgentInventario().InfoArtSuppl(Richiesta<TInventarioInfoArtSupplRequest>("ART002"));
    ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
    ASSERT_EQ(reply.InfoSuppl->InfoLog.size(), 1u);
    EXPECT_EQ(reply.InfoSuppl->InfoLog[0].DataOra, c.dataOra) << c.tz;
    Date d;
    TimeOfDay t;
    // Reading the text back gives the written local date and time again, whatever the offset
    // behind it.
    EXPECT_TRUE(reply.InfoSuppl->InfoLog[0].GetDataOra(d, t));
    EXPECT_EQ(d, (Date{2025, 3, 1}));
    EXPECT_EQ(t, (TimeOfDay{10, 15, 0, 0}));
  }
  // An unset variable is not the same as an empty one, so the original state is restored exactly
  // for the tests that follow in this process.
  if (prima)
    setenv("TZ", vecchio.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  TInventarioInfoLog vuoto;
  // Filled with other values first, so the check below proves that a failed read resets the date
  // instead of leaving it alone.
  Date d{1, 1, 1};
  TimeOfDay t{1, 1, 1, 1};
  EXPECT_FALSE(vuoto.GetDataOra(d, t));
  EXPECT_EQ(d, Date{});
  // Well formed but with month 13: the values are checked, not only the layout.
  vuoto.DataOra = "2025-13-01T10:15:00.000Z";
  EXPECT_FALSE(vuoto.GetDataOra(d, t));
}

TEST_F(InventarioAgenteTest, ParameterKinds) {
  // Flags are true only for exactly "1"; integers that are not numbers are 0.
  Tabx("SottraiOrdC", "si");
  Tabx("SommaPrecarichi", "1");
  Tabx("SottraiPrescarichi", " 1");
  Tabx("SottraiDifettosi", "0");
  Exec(company_, "UPDATE PROGMAG SET QPRECARICATA = 2, QPRESCARICATA = 3, QUANTITADIFETT = 4, ORDINICLI = 5 "
                 "WHERE ID = 4");
  // Only the pre-loaded quantity counts, 100 + 2 = 102. "si" and " 1" with its leading blank are
  // not exactly "1", so the customer orders and pre-unloaded pieces are not subtracted, and "0"
  // leaves the defective ones out too.
  auto reply = TAgentInventario().InfoArtSuppl(Richiesta<TInventarioInfoArtSupplRequest>("ART001"));
  ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
  EXPECT_EQ(reply.InfoSuppl->QtaUtile, 102);
  EXPECT_EQ(reply.InfoSuppl->QtaConf, 12);
  Tabx("UltimaVendita_MesiSoglia", "sei");
  reply = TAgentInventario().InfoArtSuppl(Richiesta<TInventarioInfoArtSupplRequest>("ART001"));
  // Text that is not a number counts as 0 months, which means there is no threshold date.
  EXPECT_TRUE(reply.InfoSuppl->UltimaVendita->DataSoglia.IsZero());
  EXPECT_EQ(reply.InfoSuppl->UltimaVendita->Tipo, 1);
}

// --- last sale ------------------------------------------------------------------

// ART005 of warehouse 1: counted already in "INVENTARIO 2025", its one sale
// (VEN, movement 23) moved relative to today; threshold 6 months, sale causals
// "VEN;VCO" as the demo has them.
struct UltimaVenditaCase {
  const char* name;
  // Run after the test has set the stock to zero and moved the sale, so it can override both.
  const char* companySql;   // before the request, ";"-separated
  // Used twice: pasted into the UPDATE of the sale, and evaluated again by DataIso for the
  // expected date.
  const char* vendita;      // date of the sale, an SQL expression
  bool esponi;
  // 0 shows no sale, 1 shows it plainly, 2 marks a sale after the threshold and 3 one on or before
  // it.
  int tipo;
  bool conData;             // Data is the sale's date (else zero)
  bool conSoglia;           // DataSoglia is today less 6 months (else zero)
};
void PrintTo(const UltimaVenditaCase& c, std::ostream* os) { *os << c.name; }

// Types 2 and 3 need an article that is out of stock and already counted; with stock, or not yet
// counted, even an old sale gets type 1. The threshold day itself still belongs to the old side,
// and one day later gives type 2. With a threshold of 0 months the counted article without stock
// shows no sale at all.
const UltimaVenditaCase kUltimeVendite[] = {
    {"NoStockCountedSoldAfterThreshold", "", "DATEADD(-2 MONTH TO CURRENT_DATE)", true, 2, true, true},
    {"NoStockCountedSoldBeforeThreshold", "", "DATEADD(-12 MONTH TO CURRENT_DATE)", true, 3, true, true},
    {"NoStockCountedSoldOnTheThresholdDay", "", "DATEADD(-6 MONTH TO CURRENT_DATE)", true, 3, true, true},
    {"SoldTheDayAfterTheThreshold", "", "DATEADD(1 DAY TO DATEADD(-6 MONTH TO CURRENT_DATE))", true, 2, true, true},
    {"WithStockShownPlainly", "UPDATE PROGMAG SET QUANTITAPRESENTE = 5 WHERE CODICE = 'ART005' AND MAGAZZINO = 1",
     "DATEADD(-12 MONTH TO CURRENT_DATE)", true, 1, true, true},
    {"NotCountedShownPlainly", "DELETE FROM LOGINVENTARIO WHERE CODICEARTICOLO = 'ART005'",
     "DATEADD(-12 MONTH TO CURRENT_DATE)", true, 1, true, true},
    {"EnabledNoSaleFound", "UPDATE MOVMAG SET CAUSALE = 'APE' WHERE ID = 23", "CURRENT_DATE", true, 0, false, true},
    {"EnabledNoSaleCausals", "UPDATE TABX SET TESTO = '' WHERE NOME = 'UltimaVendita_Causali'", "CURRENT_DATE", true,
     0, false, false},
    {"NoThresholdCountedNoStock", "UPDATE TABX SET TESTO = '0' WHERE NOME = 'UltimaVendita_MesiSoglia'",
     "DATEADD(-2 MONTH TO CURRENT_DATE)", true, 0, false, false},
    {"Disabled", "UPDATE TABX SET TESTO = '0' WHERE NOME = 'UltimaVendita_AbilitaTerm'",
     "DATEADD(-2 MONTH TO CURRENT_DATE)", false, 0, false, false},
};

class UltimaVenditaTest : public InventarioAgenteTest, public ::testing::WithParamInterface<UltimaVenditaCase> {
 protected:
  // `espressione` (an SQL date) as "YYYY-MM-DD", computed by the database.
  std::string DataIso(const std::string& espressione) {
    // The database computes the date, so month ends are treated by the same DATEADD that moved the
    // sale. LPAD restores the leading zeros that EXTRACT drops, and RDB$DATABASE serves as
    // Firebird's one-row table.
    return Q("SELECT LPAD(EXTRACT(YEAR FROM D), 4, '0') || '-' || LPAD(EXTRACT(MONTH FROM D), 2, '0') || '-' || "
             "LPAD(EXTRACT(DAY FROM D), 2, '0') FROM (SELECT CAST(" + espressione + " AS DATE) AS D FROM "
             "RDB$DATABASE)");
  }
};

TEST_P(UltimaVenditaTest, TypeDatesAndThreshold) {
  const UltimaVenditaCase& c = GetParam();
  // Gives each case the out-of-stock start that types 2 and 3 depend on.
  Exec(company_, "UPDATE PROGMAG SET QUANTITAPRESENTE = 0 WHERE CODICE = 'ART005' AND MAGAZZINO = 1");
  Exec(company_, std::string("UPDATE MOVMAG SET DATA = ") + c.vendita + " WHERE ID = 23");
  if (*c.companySql) Exec(company_, c.companySql);
  auto reply = TAgentInventario().InfoArtSuppl(Richiesta<TInventarioInfoArtSupplRequest>("ART005"));
  ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
  // An assertion, because the next line dereferences it.
  ASSERT_TRUE(reply.InfoSuppl->UltimaVendita);
  const TInventarioUltimaVendita& v = *reply.InfoSuppl->UltimaVendita;
  EXPECT_EQ(v.Esponi, c.esponi);
  EXPECT_EQ(v.Tipo, c.tipo);
  // A zero date turns into an empty text, which is how an absent date is expected.
  EXPECT_EQ(v.Data.ToIso(), c.conData ? DataIso(c.vendita) : "");
  EXPECT_EQ(v.DataSoglia.ToIso(), c.conSoglia ? DataIso("DATEADD(-6 MONTH TO CURRENT_DATE)") : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, UltimaVenditaTest, ::testing::ValuesIn(kUltimeVendite),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InventarioAgenteTest, ThresholdBeyondTheCalendarIsRefused) {
  const std::string atteso = "Impostazione \"UltimaVendita_MesiSoglia\" non valida: 2147483647 mesi portano la data "
                             "di soglia prima dell'anno 1";
  // The largest 32-bit value: still a valid number, so it is not treated as text that means 0, but
  // it lies far beyond the calendar.
  Tabx("UltimaVendita_MesiSoglia", "2147483647");
  auto info = TAgentInventario().InfoArtSuppl(Richiesta<TInventarioInfoArtSupplRequest>("ART005"));
  EXPECT_EQ(info.Status, "-1");
  EXPECT_EQ(info.Messaggio, atteso);
  EXPECT_FALSE(info.InfoSuppl);
  // The lambda is called on the spot to fill Barcode, which Richiesta does not know about. The
  // scan must refuse with the same message as the direct request.
  auto scan = TAgentInventario().ScansioneBarcode([] {
    auto r = Richiesta<TInventarioScansioneBarcodeRequest>();
    r.Barcode = "ART005";
    return r;
  }());
  EXPECT_EQ(scan.Status, "-1");
  EXPECT_EQ(scan.Messaggio, atteso);
  // Disabled, the threshold is not used at all.
  Tabx("UltimaVendita_AbilitaTerm", "0");
  EXPECT_EQ(TAgentInventario().InfoArtSuppl(Richiesta<TInventarioInfoArtSupplRequest>("ART005")).Status, "0");
}

// --- pure rules ----------------------------------------------------------------

TEST(InventarioRegoleTest, DividiDescrizione) {
  // Sixty characters against room for two parts of 25, so the last ten are dropped and not wrapped
  // into a third part.
  const std::string sessanta = "123456789012345678901234567890123456789012345678901234567890";
  EXPECT_EQ(TAgentInventario::DividiDescrizione(sessanta),
            std::make_pair(sessanta.substr(0, 25), sessanta.substr(25, 25)));
  // Exactly 25 characters fill the first part and leave the second empty.
  EXPECT_EQ(TAgentInventario::DividiDescrizione("Esattamente venticinque c"),
            std::make_pair(std::string("Esattamente venticinque c"), std::string()));
  EXPECT_EQ(TAgentInventario::DividiDescrizione(""), std::make_pair(std::string(), std::string()));
  // Characters, not bytes: "à" is one.
  const std::string accenti = "àààààààààààààààààààààààààb";
  // Each "à" takes two bytes in UTF-8, so a cut after 25 bytes would split a character and leave
  // far more than "b" for the second part.
  EXPECT_EQ(TAgentInventario::DividiDescrizione(accenti).second, "b");
}

// A short barcode is exactly five digits with 0 as the last. The refused ones each miss one
// condition: the last digit, a letter at the end or the start, six characters, four, or none.
TEST(InventarioRegoleTest, ShortBarcodes) {
  EXPECT_TRUE(TAgentInventario::IsBarcodeBreve("12340"));
  for (const char* b : {"12345", "1234A", "123400", "1230", "", "A2340"})
    EXPECT_FALSE(TAgentInventario::IsBarcodeBreve(b)) << b;
}

// The number after the mark ends at the first line break. With no mark, no digits or a value
// beyond 32 bits the result is 1, so callers never have to deal with a missing quantity.
TEST(InventarioRegoleTest, PackageQuantityOfTheNote) {
  EXPECT_EQ(TAgentInventario::LeggiQtaConf("*QCF: 12"), 12);
  EXPECT_EQ(TAgentInventario::LeggiQtaConf("*QCF: 12\r\nresto"), 12);
  EXPECT_EQ(TAgentInventario::LeggiQtaConf("*QCF:X"), 1);
  EXPECT_EQ(TAgentInventario::LeggiQtaConf("nessun segno"), 1);
  EXPECT_EQ(TAgentInventario::LeggiQtaConf("*QCF: 99999999999"), 1);
  EXPECT_EQ(TAgentInventario::LeggiQtaConf(""), 1);
}

// Both semicolons and blanks separate, and blanks around a semicolon belong to it. An empty place
// between or after semicolons stays as an empty entry, while a text of blanks alone gives an empty
// list.
TEST(InventarioRegoleTest, SaleCausals) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TAgentInventario::DividiCausali("VEN;VCO"), (V{"VEN", "VCO"}));
  EXPECT_EQ(TAgentInventario::DividiCausali(" VEN ; VCO "), (V{"VEN", "VCO"}));
  EXPECT_EQ(TAgentInventario::DividiCausali("VEN VCO"), (V{"VEN", "VCO"}));
  EXPECT_EQ(TAgentInventario::DividiCausali("VEN;;VCO"), (V{"VEN", "", "VCO"}));
  EXPECT_EQ(TAgentInventario::DividiCausali("VEN;"), (V{"VEN", ""}));
  EXPECT_EQ(TAgentInventario::DividiCausali("   "), V{});
}

// The day is pulled back to the last one of the target month: 31 March less one month is 28
// February, or 29 in 2024 and 2000, but not in 1900, which is no leap year. 24288 months are 2024
// years, so 2025 becomes year 1, the earliest allowed.
TEST(InventarioRegoleTest, MonthsEarlierAtTheEndOfAMonth) {
  struct Caso {
    Date data;
    std::int32_t mesi;
    Date attesa;
  };
  const Caso casi[] = {
      {{2025, 3, 31}, 1, {2025, 2, 28}},   {{2024, 3, 31}, 1, {2024, 2, 29}},  {{2000, 3, 31}, 1, {2000, 2, 29}},
      {{1900, 3, 31}, 1, {1900, 2, 28}},   {{2025, 5, 31}, 1, {2025, 4, 30}},  {{2025, 1, 31}, 2, {2024, 11, 30}},
      {{2025, 12, 31}, 12, {2024, 12, 31}}, {{2025, 1, 15}, 1, {2024, 12, 15}}, {{2025, 8, 31}, 6, {2025, 2, 28}},
      {{2025, 6, 30}, 24288, {1, 6, 30}},
  };
  for (const auto& c : casi)
    EXPECT_EQ(TAgentInventario::MesiPrima(c.data, c.mesi), c.attesa) << c.data.ToIso() << " - " << c.mesi;
  // From June 2025, 24294 months lead to December of year 0 and must throw. The largest 32-bit
  // value has to throw as well instead of wrapping around to some valid date.
  for (std::int32_t mesi : {24294, 24300, 2147483647})
    EXPECT_THROW(TAgentInventario::MesiPrima({2025, 6, 30}, mesi), std::exception) << mesi;
}

// Codes of up to 13 characters take the template ending in 13 and longer ones that ending in 20.
// Model 2 has a single template for both, and an unknown model gives an empty name, which the
// print request later reports as not found.
TEST(InventarioRegoleTest, TemplateOfModelAndCodeLength) {
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(0, 13), "StEticArt13.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(0, 14), "StEticArt20.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(1, 6), "StEtic2Art13.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(1, 20), "StEtic2Art20.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(2, 6), "StEtic3Art.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(2, 20), "StEtic3Art.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(3, 13), "StEticArtSmall13.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(3, 14), "StEticArtSmall20.txt");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(7, 6), "");
  EXPECT_EQ(TAgentInventario::FileModelloEtichetta(-1, 6), "");
}

// --- labels, on scripted printers -------------------------------------------

class EtichetteTest : public InventarioAgenteTest {
 protected:
  // Binary mode keeps CR LF and single-byte accents exactly as given, so the printed bytes can be
  // compared one by one. An existing template of the same name is overwritten.
  void Modello(const std::string& file, const std::string& testo) {
    std::ofstream(demo_.Folder() / "bin" / "Report" / file, std::ios::binary) << testo;
  }
  TInventarioStampaEtichettaResponse Stampa(const std::string& codice, int numero, const std::string& est = {}) {
    auto r = Richiesta<TInventarioStampaEtichettaRequest>(codice, est);
    // The caller's package quantity is what the <QFC> placeholder prints.
    r.QtaConf = 12;
    r.NumeroEtichette = numero;
    return TAgentInventario().StampaEtichetta(r);
  }
  // Built together with the fixture, so each test starts with no printers installed and no jobs
  // recorded.
  ScopedStampanti stampanti_;
};

TEST_F(EtichetteTest, PlaceholdersInTheCodePageOneJobPerLabel) {
  // Differs in case from the setting below and still has to match. Of the setting only the part
  // before the first comma is the printer's name.
  stampanti_->Installa("Etichette", true);
  // Placeholders are case-sensitive, so <est> stays as text while both <EST> are filled with the
  // empty extension. The final byte is not valid UTF-8 and must pass through untouched.
  Modello("StEticArt13.txt", "<CODICE>|<EST>|<EST>|<est>|<CODICE2>|<CODICE3>|<QFC>|<DESCRIZIONE>|<DESCRIZIONE1A>|"
                             "<DESCRIZIONE1B>|<DESCRIZIONE2>|<DESCRIZIONE2A>|<DESCRIZIONE2B>|<DATAST>|\xE8\r\n");
  Tabx("StampanteEtichetteArt", "etichette,Generic / Text Only,USB001");
  auto reply = Stampa("ART005", 3);
  ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
  ASSERT_TRUE(reply.InfoSuppl);
  EXPECT_EQ(reply.InfoSuppl->Ubicazione, "E05");
  const auto lavori = stampanti_->Lavori();
  ASSERT_EQ(lavori.size(), 3u);
  // Article texts arrive as Windows-1252 bytes: \xD7 is the multiplication sign, \x96 the dash and
  // \xE0 the accented a. The A and B parts are cut after 25 characters, so the second
  // description's dash is the last character of its A part and the B part begins with a blank.
  const std::string atteso =
      "ART005|||<est>|8001234560001||12|Nastro isolante PVC 19 mm \xD7 25 m \x96 nero|Nastro isolante PVC 19 mm|"
      " \xD7 25 m \x96 nero|Qualit\xE0 certificata IMQ \x96 uso elettrico|Qualit\xE0 certificata IMQ \x96|"
      " uso elettrico|" + Date::Today().ToShortText() + "|\xE8\r\n";
  for (const auto& l : lavori) {
    EXPECT_EQ(l.stampante, "Etichette");
    EXPECT_EQ(l.dati, atteso);
  }
}

TEST_F(EtichetteTest, WithoutDateNoLabelsAndLongCodes) {
  stampanti_->Installa("ETICHETTE", true);
  // The code has 15 characters, which is more than 13, so this is the template that gets chosen.
  Modello("StEticArt20.txt", "<CODICE>/<DATAST>/");
  Tabx("RiportaDataEtichetteArt", "0");
  auto reply = Stampa("ARTLUNGO-000001", 1);
  ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
  ASSERT_EQ(stampanti_->Lavori().size(), 1u);
  // The date placeholder is removed and not left standing when dates are switched off.
  EXPECT_EQ(stampanti_->Lavori()[0].dati, "ARTLUNGO-000001//");
  // Zero and negative numbers are accepted and simply print nothing; the job count below is still
  // the one from the first label.
  EXPECT_EQ(Stampa("ART001", 0).Status, "0");
  EXPECT_EQ(Stampa("ART001", -3).Status, "0");
  EXPECT_EQ(stampanti_->Lavori().size(), 1u);
}

// Control characters of the article data become blanks, one for one; the
// template's own lines are left as they are. Each case sets one ANAMAG column
// of ART001 to an SQL expression and prints a template with one placeholder.
struct ControlloCase {
  // Owned strings here, because one of the values is assembled at run time and could not be a
  // literal.
  std::string name;
  const char* colonna;
  // A complete SQL expression, quotes included, since control characters cannot be written
  // directly in a quoted SQL text.
  std::string valoreSql;
  const char* segnaposto;
  std::string atteso;  // what the placeholder becomes, in the code page
};
void PrintTo(const ControlloCase& c, std::ostream* os) { *os << c.name; }

std::vector<ControlloCase> CasiControllo() {
  // Joins the codes 1 to 31 and 127, which makes 32 characters and therefore 32 blanks in the
  // expected label. Code 0 is left out.
  std::string ogniControllo = "ASCII_CHAR(1)";
  for (int c = 2; c < 32; ++c) ogniControllo += " || ASCII_CHAR(" + std::to_string(c) + ")";
  ogniControllo += " || ASCII_CHAR(127)";
  // CR LF turns into two blanks and not one, so the length of the text never changes. That matters
  // for the split parts: 24 characters and the CR fill the first 25, and the LF opens the second
  // part as its leading blank.
  return {
      {"CrLfAndACommandLine", "DESCRIZIONE1", "'Vite M4' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'P500' || "
                                              "ASCII_CHAR(13) || ASCII_CHAR(10)",
       "<DESCRIZIONE>", "Vite M4  P500  "},
      {"LoneLineFeed", "DESCRIZIONE2", "'Rosso' || ASCII_CHAR(10) || 'P500'", "<DESCRIZIONE2>", "Rosso P500"},
      {"LoneCarriageReturn", "CODICE2", "'800' || ASCII_CHAR(13) || 'P9'", "<CODICE2>", "800 P9"},
      {"TabAndEscape", "CODICE3", "'VT' || ASCII_CHAR(9) || '42' || ASCII_CHAR(27) || 'E'", "<CODICE3>", "VT 42 E"},
      {"StartOfText", "DESCRIZIONE1", "ASCII_CHAR(2) || 'L' || ASCII_CHAR(2) || 'E'", "<DESCRIZIONE>", " L E"},
      {"Delete", "DESCRIZIONE2", "'a' || ASCII_CHAR(127) || 'b'", "<DESCRIZIONE2>", "a b"},
      {"EveryOtherControlCode", "DESCRIZIONE1", ogniControllo, "<DESCRIZIONE>", std::string(32, ' ')},
      // DESCRIZIONE2 holds Windows-1252 bytes; the five the code page leaves
      // undefined are read as C1 controls.
      {"C1ControlsOfUndefinedBytes", "DESCRIZIONE2", "x'618D62816390'", "<DESCRIZIONE2>", "a b c "},
      {"PartsCutAtTheSameCharacter", "DESCRIZIONE1",
       "'Nastro isolante 19 mm ne' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'P500' || ASCII_CHAR(10) || 'x'",
       "<DESCRIZIONE1A>|<DESCRIZIONE1B>", "Nastro isolante 19 mm ne | P500 x"},
      {"PrintableTextUnchanged", "DESCRIZIONE1", "'Qualit\xC3\xA0 ~ 100% <a..b> \xE2\x80\x93 \"x\"'",
       "<DESCRIZIONE>", "Qualit\xE0 ~ 100% <a..b> \x96 \"x\""},
  };
}

class EtichettaControlliTest : public EtichetteTest, public ::testing::WithParamInterface<ControlloCase> {};

TEST_P(EtichettaControlliTest, BecomeBlanksAndTheTemplateLinesStay) {
  const ControlloCase& c = GetParam();
  Exec(company_, std::string("UPDATE ANAMAG SET ") + c.colonna + " = " + c.valoreSql + " WHERE CODICE = 'ART001'");
  stampanti_->Installa("ETICHETTE", true);
  // The placeholder sits inside a quoted field between real template lines. A line break surviving
  // from the article data would start a line of its own and could act as a printer command.
  Modello("StEticArt13.txt", std::string("N\r\nA10,10,\"") + c.segnaposto + "\"\r\nP1\r\n");
  auto reply = Stampa("ART001", 1);
  ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
  ASSERT_EQ(stampanti_->Lavori().size(), 1u);
  // Compares the whole job, which proves at once that the data was changed and the template's own
  // CR LF was not.
  EXPECT_EQ(stampanti_->Lavori()[0].dati, "N\r\nA10,10,\"" + c.atteso + "\"\r\nP1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, EtichettaControlliTest, ::testing::ValuesIn(CasiControllo()),
                         [](const auto& info) { return info.param.name; });

struct EtichettaCase {
  const char* name;
  const char* companySql;
  bool installata;
  // Whether the printer accepts raw data; the label is sent as raw bytes, so one that does not is
  // refused.
  bool grezza;
  bool fallisce;
  const char* messaggio;  // its beginning
};
void PrintTo(const EtichettaCase& c, std::ostream* os) { *os << c.name; }

// Each case breaks one thing and leaves the rest in order, so its message can only come from that
// check. Model 7 has no template name, hence the empty quotes, and renaming ART001 makes the
// requested code unknown.
const EtichettaCase kEtichette[] = {
    {"NoPrinterSetting", "UPDATE TABX SET TESTO = '' WHERE NOME = 'StampanteEtichetteArt'", true, true, false,
     "Stampante etichette non impostata"},
    {"UnknownModel", "UPDATE TABX SET TESTO = '7' WHERE NOME = 'ModelloStEtic' AND UTENTE = 1", true, true, false,
     "Report \"\" non trovato"},
    {"ModelWithoutTemplate", "UPDATE TABX SET TESTO = '1' WHERE NOME = 'ModelloStEtic' AND UTENTE = 1", true, true,
     false, "Report \"StEtic2Art13.txt\" non trovato"},
    {"PrinterNotInstalled", "", false, true, false, "La stampante etichette impostata non è stata trovata"},
    {"PrinterNotRaw", "", true, false, false, "La stampante etichette impostata non è valida"},
    {"JobFails", "", true, true, true, "Stampa dell'etichetta non riuscita\r"},
    {"UnknownArticle", "UPDATE ANAMAG SET CODICE = 'ART001X' WHERE CODICE = 'ART001'", true, true, false,
     "Codice \"ART001\", Estensione \"\" non corrispondenti a nessun articolo in anagrafica"},
};

class EtichettaRifiutataTest : public EtichetteTest, public ::testing::WithParamInterface<EtichettaCase> {};

TEST_P(EtichettaRifiutataTest, NothingPrinted) {
  const EtichettaCase& c = GetParam();
  // Removes any copy that came with the demo folder, so that model 1 really has no template.
  fs::remove(demo_.Folder() / "bin" / "Report" / "StEtic2Art13.txt");
  if (*c.companySql) Exec(company_, c.companySql);
  if (c.installata) stampanti_->Installa("ETICHETTE", c.grezza);
  // Called with false as well, which leaves the next job to succeed.
  stampanti_->FallisciProssimo(c.fallisce);
  auto reply = Stampa("ART001", 2);
  EXPECT_EQ(reply.Status, "-1");
  EXPECT_EQ(reply.Messaggio.rfind(c.messaggio, 0), 0u) << reply.Messaggio;
  EXPECT_FALSE(reply.InfoSuppl);
  // Two labels were requested, so this also shows that no first label got out before the failure.
  EXPECT_TRUE(stampanti_->Lavori().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EtichettaRifiutataTest, ::testing::ValuesIn(kEtichette),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EtichetteTest, BinFolderMissing) {
  Database users = demo_.OpenUserDirectory();
  // The folder does not exist, and the agent says so instead of reporting a missing template.
  Exec(users, "UPDATE TABPELK SET VALORE = '/nessuna/cartella' WHERE UTENTE = 1 AND PARAMETRO = 'Directory bin'");
  stampanti_->Installa("ETICHETTE", true);
  EXPECT_EQ(Stampa("ART001", 1).Messaggio, "Directory bin non impostata o non valida");
}

// The service's settings file, with `righe` added at its end (the file ends
// inside its CONFIG section).
void AggiungiAlleImpostazioni(const DemoDatabases& demo, const std::string& righe) {
  // Appending in binary mode keeps the CR LF of the added lines as written and leaves the existing
  // settings in place.
  std::ofstream(demo.IniFile(), std::ios::binary | std::ios::app) << righe;
}

struct MassimoCase {
  const char* name;
  // An empty text appends nothing and so tests the built-in maximum.
  const char* impostazione;  // added to CONFIG
  int numero;
  std::size_t lavori;        // jobs printed
  const char* messaggio;     // empty: Status "0"
};
void PrintTo(const MassimoCase& c, std::ostream* os) { *os << c.name; }

// Both limits are tested on either side: 100 and 101 for the default, 3 and 4 for the setting. A
// setting that is no number or is negative falls back to 100, so -5 still lets two labels through.
const MassimoCase kMassimi[] = {
    {"DefaultAllowsAHundred", "", 100, 100, ""},
    {"DefaultRefusesMore", "", 101, 0,
     "Numero di etichette troppo alto: se ne possono stampare al massimo 100 per volta"},
    {"DefaultRefusesAFlood", "", 2000000000, 0,
     "Numero di etichette troppo alto: se ne possono stampare al massimo 100 per volta"},
    {"SettingAllowsItsMaximum", "MaxEtichette=3\r\n", 3, 3, ""},
    {"SettingRefusesOneMore", "MaxEtichette=3\r\n", 4, 0,
     "Numero di etichette troppo alto: se ne possono stampare al massimo 3 per volta"},
    {"SettingNotANumberMeansDefault", "MaxEtichette=tre\r\n", 101, 0,
     "Numero di etichette troppo alto: se ne possono stampare al massimo 100 per volta"},
    {"NegativeSettingMeansDefault", "MaxEtichette=-5\r\n", 2, 2, ""},
};

class MassimoEtichetteTest : public EtichetteTest, public ::testing::WithParamInterface<MassimoCase> {};

TEST_P(MassimoEtichetteTest, AboveTheMaximumNothingPrints) {
  const MassimoCase& c = GetParam();
  AggiungiAlleImpostazioni(demo_, c.impostazione);
  stampanti_->Installa("ETICHETTE", true);
  Modello("StEticArt13.txt", "<CODICE>");
  auto reply = Stampa("ART001", c.numero);
  EXPECT_EQ(reply.Status, *c.messaggio ? "-1" : "0") << reply.Messaggio;
  EXPECT_EQ(reply.Messaggio, c.messaggio);
  // The extra information comes back exactly when the labels were printed.
  EXPECT_EQ(static_cast<bool>(reply.InfoSuppl), !*c.messaggio);
  // A number above the maximum is refused as a whole; it is not cut down to the maximum.
  EXPECT_EQ(stampanti_->Lavori().size(), c.lavori);
  for (const auto& l : stampanti_->Lavori()) EXPECT_EQ(l.dati, "ART001");
}

INSTANTIATE_TEST_SUITE_P(Cases, MassimoEtichetteTest, ::testing::ValuesIn(kMassimi),
                         [](const auto& info) { return std::string(info.param.name); });

struct PercorsoCase {
  const char* name;
  // Backslashes are doubled for C++ only; a share therefore starts with four in the source and two
  // in the value.
  const char* directoryBin;  // the user's, as the management system writes it
  const char* percorsi;      // lines of PERCORSI; "@" stands for the demo folder in both
  const char* messaggio;     // empty: the label printed
};
void PrintTo(const PercorsoCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kNonValida = "Directory bin non impostata o non valida";
// Expected whenever the path contains a step up, even one that would lead back into the mapped
// folder.
constexpr const char* kConPuntiPunti = "Directory bin non valida: il percorso non può contenere \"..\"";

// The demo folder holds "bin" (the templates) and an empty "velto": a step up
// from "velto" would reach "bin".
const PercorsoCase kPercorsi[] = {
    {"DriveLetterCaseIgnored", "c:\\VELTO\\bin", "C:\\Velto=@\r\n", ""},
    {"Share", "\\\\SERVERDB\\Gestionale\\bin", "\\\\serverdb\\gestionale=@\r\n", ""},
    {"LongestPrefixWins", "C:\\Velto\\bin", "C:\\=/nessuna\r\nC:\\Velto=@\r\n", ""},
    {"PrefixEndsAtADelimiter", "C:\\VeltoX\\bin", "C:\\Velto=@\r\n", kNonValida},
    {"UnmappedWindowsPath", "D:\\Velto\\bin", "C:\\Velto=@\r\n", kNonValida},
    {"StepUpOutOfTheMappedFolder", "C:\\Velto\\..\\bin", "C:\\Velto=@/velto\r\n", kConPuntiPunti},
    {"StepUpWithSlashesInOtherLetters", "c:/VELTO/../bin", "C:\\Velto=@/velto\r\n", kConPuntiPunti},
    {"StepUpFromAShare", "\\\\SERVERDB\\Gestionale\\..\\bin", "\\\\SERVERDB\\Gestionale=@/velto\r\n",
     kConPuntiPunti},
    {"StepUpInALocalPath", "@/velto/../bin", "C:\\Velto=@/velto\r\n", kConPuntiPunti},
    {"StepUpAndBackIn", "C:\\Velto\\..\\Velto\\bin", "C:\\Velto=@\r\n", kConPuntiPunti},
};

class DirectoryBinWindowsTest : public EtichetteTest, public ::testing::WithParamInterface<PercorsoCase> {};

TEST_P(DirectoryBinWindowsTest, MappedToTheMountedFolder) {
  const PercorsoCase& c = GetParam();
  auto conCartella = [&](std::string testo) {
    // Replaces the first "@" only, so a text may hold one at most. A text without any passes
    // unchanged.
    if (auto a = testo.find('@'); a != std::string::npos) testo.replace(a, 1, demo_.Folder().string());
    return testo;
  };
  // The folder has to exist, so that a step up from it would really arrive at "bin". The refusal
  // then comes from the rule on the path and not from a missing folder.
  fs::create_directories(demo_.Folder() / "velto");
  // Opens a section of its own behind the settings already there; its lines map a Windows prefix
  // to a folder of this machine.
  AggiungiAlleImpostazioni(demo_, "[PERCORSI]\r\n" + conCartella(c.percorsi));
  Database users = demo_.OpenUserDirectory();
  Exec(users, "UPDATE TABPELK SET VALORE = '" + conCartella(c.directoryBin) +
                  "' WHERE UTENTE = 1 AND PARAMETRO = 'Directory bin'");
  stampanti_->Installa("ETICHETTE", true);
  Modello("StEticArt13.txt", "<CODICE>|<QFC>");
  auto reply = Stampa("ART001", 1);
  if (!*c.messaggio) {
    EXPECT_EQ(reply.Status, "0") << reply.Messaggio;
    ASSERT_EQ(stampanti_->Lavori().size(), 1u);
    // Proves that the path was mapped to the demo's own "bin", because the template written by
    // this test lies only there.
    EXPECT_EQ(stampanti_->Lavori()[0].dati, "ART001|12");
  } else {
    EXPECT_EQ(reply.Status, "-1");
    EXPECT_EQ(reply.Messaggio, c.messaggio);
    EXPECT_FALSE(reply.InfoSuppl);
    EXPECT_TRUE(stampanti_->Lavori().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryBinWindowsTest, ::testing::ValuesIn(kPercorsi),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
