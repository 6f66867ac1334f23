// Checks of a whole note on the demo company: the pre-unload check (the note's
// pre-movements under causal PSV) and the search for a pending order of the
// note's customer. Note 1 (C00001) already has its pre-movement (MOVMAG 13)
// in step; order ORC00001 opens the new note 2.

#include "agents/fastddt/TAgentFastDDT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FastDDTDiProva.h"

namespace corvan {
namespace {

using test::FastDDTDiProva;

class FastDDTControlliTest : public ::testing::Test, public FastDDTDiProva {
 protected:
  // Note 2 with ART002 1 and ARTLUNGO-000001 1 (a commission of 2.5%) of
  // order 1.
  void NotaConDueArticoli() {
    auto doc = InputDoc("ORC00001");
    ASSERT_EQ(TAgentFastDDT().InputDoc(doc).IdDDT, 2);
    for (const char* codice : {"ART002", "ARTLUNGO-000001"}) {
      TFastDDTInputArticoloRequest r;
      r.UtenteId = 1, r.Ditta = "DEMO", r.SerDoc = "ORC00001", r.Barcode = codice, r.IdDDT = 2;
      ASSERT_EQ(TAgentFastDDT().InputArticolo(r).Status, "1");
    }
  }
  TFastDDTInputDocCheckPreScaricoResponse PreScarico(int idDDT, int utente = 1) {
    TFastDDTInputDocCheckPreScaricoRequest r(idDDT);
    r.UtenteId = utente;
    r.Ditta = "DEMO";
    return TAgentFastDDT().InputDocCheckPreScarico(r);
  }
  TFastDDTInputDocCheckOrdInSospesoResponse OrdInSospeso(int idDDT, int utente = 1) {
    TFastDDTInputDocCheckOrdInSospesoRequest r(idDDT);
    r.UtenteId = utente;
    r.Ditta = "DEMO";
    return TAgentFastDDT().InputDocCheckOrdInSospeso(r);
  }
  // Every pre-movement of note 2 with the columns the check compares, one
  // line per row, and the rows' links to them.
  std::string PreMovimenti() {
    std::string testo;
    for (int nriga : {3, 4, 8}) {
      const std::string id = Valore("SELECT RIFMOVMAG FROM RIGHEDDT WHERE CODICEDOCUMENTO=2 AND NRIGA=" +
                                    std::to_string(nriga));
      if (id.empty()) continue;
      testo += Valore("SELECT MAGAZZINO || '|' || CAUSALE || '|' || RIFIDDOC || '|' || RIFLINEADOC || '|' || "
                      "RIFNRIGADOC || '|' || CODICEARTICOLO || '|' || CAST(QUANTITA AS INTEGER) || '|' || "
                      "CAST(PREZZO AS NUMERIC(15,3)) || '|' || COALESCE(CAST(PERCONERI AS NUMERIC(15,2)),'null') "
                      "|| '|' || COALESCE(RIFMOVORD,'null') FROM MOVMAG WHERE ID=" + id) +
               "\n";
    }
    return testo;
  }
  std::string IdPreMovimenti() {
    return Valore("SELECT LIST(ID) FROM (SELECT ID FROM MOVMAG WHERE RIFIDDOC=2 AND CAUSALE='PSV' ORDER BY ID)");
  }
};

TEST_F(FastDDTControlliTest, CreatesThenKeepsPreMovementsOfRowsWithCommissionAndOrderReference) {
  NotaConDueArticoli();
  ASSERT_EQ(IdPreMovimenti(), "");
  auto r = PreScarico(2);
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(r.Messaggio, "");
  EXPECT_EQ(PreMovimenti(),
            "1|PSV|2|DT|3|ART002|1|2.565|null|2\n"
            "1|PSV|2|DT|4|ARTLUNGO-000001|1|7.200|2.50|4\n");
  const std::string ids = IdPreMovimenti();
  ASSERT_NE(ids, "");

  // Right after: nothing to do, the same pre-movements stay.
  EXPECT_EQ(PreScarico(2).Status, "1");
  EXPECT_EQ(IdPreMovimenti(), ids);
}

struct InPassoCase {
  const char* name;
  const char* preparazione;
};
void PrintTo(const InPassoCase& c, std::ostream* os) { *os << c.name; }

// Notes whose pre-movements the creation writes differently from the rows'
// own values; the check judges them as the creation writes them.
const InPassoCase kInPasso[] = {
    // Net price 2.565 stored as 2.56.
    {"PriceWithAThirdDecimal", "UPDATE TABX SET TESTO='2' WHERE NOME='Decimali'"},
    // An article row of no quantity gets no pre-movement.
    {"RowTheCreationSkips",
     "INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, QUANTITAINCIFRE, "
     "PREZZOUNITARIO) VALUES (2, 8, 'ART001', 'Omaggio', 0, 0)"},
};

class FastDDTInPassoTest : public FastDDTControlliTest, public ::testing::WithParamInterface<InPassoCase> {};

TEST_P(FastDDTInPassoTest, LeftAloneAtTheNextCheck) {
  NotaConDueArticoli();
  Esegui(GetParam().preparazione);
  ASSERT_EQ(PreScarico(2).Status, "1");
  const std::string prima = IdPreMovimenti();
  ASSERT_NE(prima, "");
  ASSERT_EQ(PreScarico(2).Status, "1");
  EXPECT_EQ(IdPreMovimenti(), prima) << "neither cancelled nor created again";
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM MOVMAG WHERE RIFIDDOC=2 AND CAUSALE='PSV'"), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTInPassoTest, ::testing::ValuesIn(kInPasso),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastDDTControlliTest, NoteInStepOrWithoutCausalIsLeftAlone) {
  const std::string premov = Valore("SELECT ID || '|' || QUANTITA FROM MOVMAG WHERE RIFIDDOC=1 AND CAUSALE='PSV'");
  EXPECT_EQ(PreScarico(1).Status, "1");
  EXPECT_EQ(Valore("SELECT ID || '|' || QUANTITA FROM MOVMAG WHERE RIFIDDOC=1 AND CAUSALE='PSV'"), premov);

  NotaConDueArticoli();
  Esegui("UPDATE DDT SET TIPODOCUMENTO='DDTCV' WHERE ID=2");
  EXPECT_EQ(PreScarico(2).Status, "1");
  EXPECT_EQ(IdPreMovimenti(), "");
}

struct PreScaricoRifiutatoCase {
  const char* name;
  const char* preparazione;
  int idDDT;
  const char* messaggio;
};
void PrintTo(const PreScaricoRifiutatoCase& c, std::ostream* os) { *os << c.name; }

const PreScaricoRifiutatoCase kPreScaricoRifiutati[] = {
    {"NoteDoesNotExist", "", 999, "Il DDT ID 999 non è stato trovato"},
    // Its stock is booked: a new set of pre-movements would count it twice.
    {"UnloadedNote", "UPDATE DDT SET SCARICATO=1 WHERE ID=2", 2, "Il DDT ID 2 è già stato scaricato"},
};

class FastDDTPreScaricoRifiutatoTest : public FastDDTControlliTest,
                                       public ::testing::WithParamInterface<PreScaricoRifiutatoCase> {};

TEST_P(FastDDTPreScaricoRifiutatoTest, RefusedAndNothingWritten) {
  const PreScaricoRifiutatoCase& c = GetParam();
  NotaConDueArticoli();
  Esegui(c.preparazione);
  const std::string movimenti = Valore("SELECT COUNT(*) || '/' || MAX(ID) FROM MOVMAG");
  const std::string progressivi = Valore("SELECT LIST(CODICE || '=' || COALESCE(QPRESCARICATA,0), ',') FROM "
                                         "(SELECT * FROM PROGMAG ORDER BY ID)");
  auto r = PreScarico(c.idDDT);
  EXPECT_EQ(r.Status, "-1");
  EXPECT_EQ(r.Messaggio, c.messaggio);
  EXPECT_EQ(Valore("SELECT COUNT(*) || '/' || MAX(ID) FROM MOVMAG"), movimenti);
  EXPECT_EQ(IdPreMovimenti(), "");
  EXPECT_EQ(Valore("SELECT LIST(CODICE || '=' || COALESCE(QPRESCARICATA,0), ',') FROM "
                   "(SELECT * FROM PROGMAG ORDER BY ID)"),
            progressivi);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTPreScaricoRifiutatoTest, ::testing::ValuesIn(kPreScaricoRifiutati),
                         [](const auto& info) { return std::string(info.param.name); });

// Terminals that check one note at the same moment (one trying again after a
// time-out): one set of pre-movements, counted once in the progressives.
TEST_F(FastDDTControlliTest, SimultaneousPreUnloadChecksWriteOneSet) {
  NotaConDueArticoli();
  auto prescaricata = [&](const char* codice) {
    return std::stod(Valore(std::string("SELECT COALESCE(QPRESCARICATA,0) FROM PROGMAG WHERE MAGAZZINO=1 AND "
                                        "IDAPERTURA=2 AND CODICE='") + codice + "'"));
  };
  const double art002 = prescaricata("ART002"), lungo = prescaricata("ARTLUNGO-000001");
  constexpr int kTerminali = 4;
  std::vector<std::string> risposte(kTerminali);
  std::atomic<bool> via{false};
  std::vector<std::thread> terminali;
  for (int i = 0; i < kTerminali; ++i)
    terminali.emplace_back([&, i] {
      while (!via) std::this_thread::yield();
      auto r = PreScarico(2);
      risposte[i] = r.Status + "|" + r.Messaggio;
    });
  via = true;
  for (auto& t : terminali) t.join();
  for (const std::string& r : risposte) EXPECT_EQ(r, "1|");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM MOVMAG WHERE RIFIDDOC=2 AND CAUSALE='PSV'"), 2);
  EXPECT_EQ(PreMovimenti(),
            "1|PSV|2|DT|3|ART002|1|2.565|null|2\n"
            "1|PSV|2|DT|4|ARTLUNGO-000001|1|7.200|2.50|4\n");
  EXPECT_DOUBLE_EQ(prescaricata("ART002"), art002 + 1);
  EXPECT_DOUBLE_EQ(prescaricata("ARTLUNGO-000001"), lungo + 1);
}

TEST_F(FastDDTControlliTest, PreUnloadRefusesAMissingUser) {
  auto r = PreScarico(1, 0);
  EXPECT_EQ(r.Status, "-1");
  EXPECT_EQ(r.Messaggio, "Utente mancante");
}

struct SospesoCase {
  const char* name;
  const char* preparazione;
  int idDDT;
  int utente;
  const char* status;
  const char* messaggio;
  const char* numeroDoc;
  const char* dataDoc;  // ISO, "" for none
};
void PrintTo(const SospesoCase& c, std::ostream* os) { *os << c.name; }

const SospesoCase kSospesi[] = {
    // Orders of 10 March (0012) and 2 March (0009): the older one.
    {"OldestOrderOfTheCustomer", "", 1, 1, "2", "", "0009", "2025-03-02"},
    // A note without rows searches with causal OC just the same.
    {"NoteWithoutRowsUsesOC", "INSERT INTO DDT (ID, SERDOC, LINEA, TIPODOCUMENTO, CODICECLIENTE, DATADOCUMENTO) "
                              "VALUES (60, 'DT00060', 'DT', 'DDT', 'C00002', CURRENT_DATE)",
     60, 1, "2", "", "0013", "2025-03-14"},
    {"NothingInStock",
     "INSERT INTO DDT (ID, SERDOC, LINEA, TIPODOCUMENTO, CODICECLIENTE, DATADOCUMENTO) "
     "VALUES (60, 'DT00060', 'DT', 'DDT', 'C00002', CURRENT_DATE);"
     "UPDATE PROGMAG SET QUANTITAPRESENTE=0 WHERE CODICE='ART003' AND ESTENSIONE='ROS'",
     60, 1, "1", "", "", ""},
    // User 2 works on warehouse 2, where the customer has no order lines.
    {"UserWarehouseOnly", "", 1, 2, "1", "", "", ""},
    {"NoteDoesNotExist", "", 999, 1, "-1", "Il DDT ID 999 non è stato trovato", "", ""},
    {"MissingUser", "", 1, 0, "-1", "Utente mancante", "", ""},
};

class FastDDTSospesoTest : public FastDDTControlliTest, public ::testing::WithParamInterface<SospesoCase> {};

TEST_P(FastDDTSospesoTest, Search) {
  const SospesoCase& c = GetParam();
  Esegui(c.preparazione);
  auto r = OrdInSospeso(c.idDDT, c.utente);
  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(r.Messaggio, c.messaggio);
  EXPECT_EQ(r.NumeroDoc, c.numeroDoc);
  EXPECT_EQ(r.DataDoc.IsZero() ? std::string() : r.DataDoc.ToIso(), c.dataDoc);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTSospesoTest, ::testing::ValuesIn(kSospesi),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
