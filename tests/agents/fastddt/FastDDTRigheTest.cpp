// The row layout of a delivery note, on an empty note (id 50) of customer
// C00001 in the demo company: order 1 (n. 0012 of 10/03/2025, with the
// customer's own reference in its note) and order 2 (n. 0009 of 02/03/2025);
// line ORC asks for the customer's reference; ARTLUNGO-000001 has a 102
// character additional description.

#include "agents/fastddt/RigheDDT.h"

#include <gtest/gtest.h>

#include <string>

#include "FastDDTDiProva.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/operazione/Operazione.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan {
namespace {

using test::FastDDTDiProva;

// --- the additional description on its own -------------------------------------

struct DescrizioneCase {
  // Ends up as the suffix of the generated test name, so it has to be unique within the table and
  // made of letters, digits or underscores, as GoogleTest demands.
  const char* name;
  std::string note;
  // Expected rows in order. An empty vector means the note yields no description at all, while an
  // empty string inside it is a blank row that is kept.
  std::vector<std::string> righe;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case prints its name instead of
// a raw dump of its bytes.
void PrintTo(const DescrizioneCase& c, std::ostream* os) { *os << c.name; }

// CR LF ends one line, but CR CR ends two, which is why "Uno\r\rDue" gives a blank row in the
// middle. The "è" case is 25 + 1 + 29 = 55 characters in 56 bytes: the cut after 50 characters
// leaves 25 a's, è and 24 a's, then a row of 5. Counting bytes would leave a different remainder.
const DescrizioneCase kDescrizioni[] = {
    {"LowerCaseTags", "x<descragg>Per esterni</descragg>y", {"Per esterni"}},
    {"SplitEveryFifty", "<DESCRAGG>" + std::string(120, 'a') + "</DESCRAGG>",
     {std::string(50, 'a'), std::string(50, 'a'), std::string(20, 'a')}},
    {"TwoLines", "<DESCRAGG>Riga uno\r\nRiga due</DESCRAGG>", {"Riga uno", "Riga due"}},
    {"EmptyLineKept", "<DESCRAGG>Uno\r\rDue</DESCRAGG>", {"Uno", "", "Due"}},
    {"CharactersNotBytes", "<DESCRAGG>" + std::string(25, 'a') + std::string(30, 'a').replace(0, 1, "è") +
                               "</DESCRAGG>",
     {std::string(25, 'a') + "è" + std::string(24, 'a'), std::string(5, 'a')}},
    {"CaseOfTextKept", "<DescrAgg>Mixed Case</DESCRAGG>", {"Mixed Case"}},
    {"NoClosingTag", "<DESCRAGG>testo", {}},
    {"ClosingBeforeOpening", "</DESCRAGG>testo<DESCRAGG>", {}},
    {"EmptyDescription", "<DESCRAGG></DESCRAGG>", {}},
    {"NoNote", "", {}},
};

class RigheDescrizioneAggiuntivaTest : public ::testing::TestWithParam<DescrizioneCase> {};

TEST_P(RigheDescrizioneAggiuntivaTest, Rows) {
  EXPECT_EQ(RigheDescrizioneAggiuntiva(GetParam().note), GetParam().righe);
}

INSTANTIATE_TEST_SUITE_P(Cases, RigheDescrizioneAggiuntivaTest, ::testing::ValuesIn(kDescrizioni),
                         [](const auto& info) { return std::string(info.param.name); });

// Three asterisks must stand directly before "Rif"; they are dropped from the result. The text
// stops at the CR, or at the end of the note when no line end follows, and with two asterisks the
// result is empty.
TEST(RiferimentoVsOrdine, FromTheRUpToTheLineEnd) {
  EXPECT_EQ(RiferimentoVsOrdine("Consegna\r\n***Rif. Vs. ordine 44\r\nAltro"), "Rif. Vs. ordine 44");
  EXPECT_EQ(RiferimentoVsOrdine("***Rif: ultimo"), "Rif: ultimo");
  EXPECT_EQ(RiferimentoVsOrdine("**Rif. no"), "");
}

// --- rows on a real note ------------------------------------------------------------

class FastDDTRigheTest : public ::testing::Test, public FastDDTDiProva {
 protected:
  // Runs before each test, so each starts from a note header without rows. Number 50 is the one
  // Opera passes to RigheDDT and the one the checks read back.
  void SetUp() override {
    Esegui("INSERT INTO DDT (ID, SERDOC, LINEA, TIPODOCUMENTO, CODICECLIENTE, DATADOCUMENTO, NDOCUMENTO) "
           "VALUES (50, 'DT00050', 'DT', 'DDT', 'C00001', CURRENT_DATE, '0050')");
  }

  // Places one article row of order `idOrdine` in one committed operation;
  // returns the operation's Status and Messaggio.
  std::string Posiziona(int idOrdine, int idMovOrd, int quantita, const char* codice) {
    // The arguments after the order are the id of the order row, the quantity to deliver and the
    // article code as typed. They reappear in the text of Righe as number:code:quantity:order
    // row:description:note.
    return Opera(idOrdine, [&](RigheDDT& righe) { righe.PosizionaRigaArticolo(idMovOrd, quantita, codice); });
  }

  // Runs `lavoro` on a RigheDDT bound to note 50 and the given order, inside one operation opened
  // as user 1 of DEMO. A new session is built per call, so successive calls share only what the
  // earlier ones committed.
  template <class Lavoro>
  std::string Opera(int idOrdine, Lavoro&& lavoro) {
    Operazione sessione;
    TRequest request;
    request.UtenteId = 1;
    request.Ditta = "DEMO";
    // Fine::Commit makes the rows visible to the checks that follow, which read through other
    // transactions. Work that fails comes back as Status and Messaggio in the response, as
    // FailedArticleRowWritesNothing relies on.
    auto r = sessione.Esegui<TResponse>(TAgentFastDDT::Apertura(Fine::Commit, true), request, [&](TResponse&) {
      RigheDDT righe(sessione, RiferimentiRigheDDT{50, idOrdine, "OC"});
      lavoro(righe);
    });
    // The message is appended only when there is one, so comparing with "1" checks both the
    // success status and the absence of a message.
    return r.Status + (r.Messaggio.empty() ? "" : " " + r.Messaggio);
  }
};

TEST_F(FastDDTRigheTest, FirstArticleOfAnOrderOpensWithItsReferences) {
  // Order row 2 in quantity 2. The two reference rows take numbers 1 and 2, so the article lands
  // on 3; an assertion stops the test here because the row text means nothing after a failure.
  ASSERT_EQ(Posiziona(1, 2, 2, "ART002"), "1");
  EXPECT_EQ(Righe(50),
            "1::::Rif.to a Ordine Numero 0012 del 10/03/2025:\n"
            "2::::Rif. Vs. ordine n. 4455 del 08/03/2025:\n"
            "3:ART002:2:2:Bullone M8x40 zincato classe 8.8:\n");
}

TEST_F(FastDDTRigheTest, ReferenceTextOfTheLineWithAccents) {
  // The doubled apostrophe is SQL quoting for a single one, which the note shows as an acute
  // accent (dell´10/03/2025). NUMERODOC stands twice in the text, and both places are filled.
  // Switching off ABILITARIFVSORDINE removes the second reference row, so the article becomes row
  // 2.
  Esegui("UPDATE LINEE SET RIFINDOCDEST='Vs. ordine n° NUMERODOC dell''DATADOC (NUMERODOC)', ABILITARIFVSORDINE=0 "
         "WHERE NOME='ORC'");
  ASSERT_EQ(Posiziona(1, 2, 1, "ART002"), "1");
  EXPECT_EQ(Righe(50),
            "1::::Vs. ordine n° 0012 dell´10/03/2025 (0012):\n"
            "2:ART002:1:2:Bullone M8x40 zincato classe 8.8:\n");
}

TEST_F(FastDDTRigheTest, WithoutReferencesTheArticleIsTheFirstRow) {
  // Two independent switches: the first drops the row that names the order, the second the row
  // with the customer's own reference. Both must be set for the article to become row 1.
  Esegui("UPDATE TABX SET TESTO='1' WHERE NOME='EscludiRifOrdInDDTFT';"
         "UPDATE LINEE SET ABILITARIFVSORDINE=0 WHERE NOME='ORC'");
  ASSERT_EQ(Posiziona(1, 2, 2, "ART002"), "1");
  EXPECT_EQ(Righe(50), "1:ART002:2:2:Bullone M8x40 zincato classe 8.8:\n");
}

// Every column of article rows: discounts and amount, the customer's usual
// VAT code for a row without one, commission, expiry date.
TEST_F(FastDDTRigheTest, ArticleRowColumns) {
  // With both kinds of reference rows and the note's description rows switched off, the three
  // articles get the numbers 1, 2 and 3. The last statement fills the order row that is placed
  // below as row 2 of the note, to show both values carried over.
  Esegui("UPDATE TABX SET TESTO='1' WHERE NOME='EscludiRifOrdInDDTFT';"
         "UPDATE TABX SET TESTO='0' WHERE NOME='AbilitaTagRiportoNoteArt';"
         "UPDATE LINEE SET ABILITARIFVSORDINE=0 WHERE NOME='ORC';"
         "UPDATE CLIENTI SET CODIVAABITUALE=4 WHERE CODICE='C00001';"
         "UPDATE RIGHEORDC SET NUMERATA='N1', SERIALE='S-9' WHERE CODICEDOCUMENTO=1 AND NRIGA=5");
  ASSERT_EQ(Posiziona(1, 2, 2, "ART002"), "1");
  ASSERT_EQ(Posiziona(1, 4, 5, "artlungo-000001"), "1");
  ASSERT_EQ(Posiziona(2, 6, 3, "KEPO-1234A"), "1");
  // Discounts apply one after the other, not as a sum: 2 x 3 = 6, less 10% is 5.40, less 5% is
  // 5.13. Adding them to 15% would give 5.10.
  EXPECT_EQ(RigaArticolo(50, 1),
            "CODICEDOCUMENTO=50|NRIGA=1|CODICEARTICOLO=ART002|DESCRIZIONE=Bullone M8x40 zincato classe 8.8|"
            "NUMERATA=null|UDM=PZ|QUANTITAINCIFRE=2|PREZZOUNITARIO=3|SCONTO=10|SCONTO2=5|SCONTO3=null|"
            "IMPORTO=5.1300|CODIVA=22|PERCPROVVIGIONE=null|AGENTE=AG01|RIFMOVORD=2|SERIALE=null|UBICAZIONE=A02|"
            "DATASCADENZA=null|NOTE=null");
  // The code stays in lower case as it was typed, while description, unit and location are found
  // all the same. 5 x 9 less 20% is 36, and CODIVA 4 is the customer's usual code set above.
  EXPECT_EQ(RigaArticolo(50, 2),
            "CODICEDOCUMENTO=50|NRIGA=2|CODICEARTICOLO=artlungo-000001|"
            "DESCRIZIONE=Tassello in nylon 10 mm con vite a testa tonda, confezione da 50 pezzi|NUMERATA=N1|UDM=CF|"
            "QUANTITAINCIFRE=5|PREZZOUNITARIO=9|SCONTO=20|SCONTO2=null|SCONTO3=null|IMPORTO=36.0000|CODIVA=4|"
            "PERCPROVVIGIONE=2.5|AGENTE=AG01|RIFMOVORD=4|SERIALE=S-9|UBICAZIONE=D01|DATASCADENZA=null|NOTE=null");
  EXPECT_EQ(RigaArticolo(50, 3),
            "CODICEDOCUMENTO=50|NRIGA=3|CODICEARTICOLO=KEPO-1234A|"
            "DESCRIZIONE=Cartuccia silicone acetico trasparente 310 ml|NUMERATA=null|UDM=PZ|QUANTITAINCIFRE=3|"
            "PREZZOUNITARIO=7.5|SCONTO=null|SCONTO2=null|SCONTO3=null|IMPORTO=22.5000|CODIVA=22|"
            "PERCPROVVIGIONE=null|AGENTE=AG01|RIFMOVORD=6|SERIALE=null|UBICAZIONE=C01|DATASCADENZA=2026-06-30|"
            "NOTE=null");
}

// Two orders in one note: a new article of an order goes right after that
// order's last article row, and the rows after it (the second order's block)
// move down by the new row and its description rows. Description rows of the
// order's last article stay below the new row, as the management system lays
// them out (ART001 of the demo has two).
TEST_F(FastDDTRigheTest, TwoOrdersInOneNote) {
  // The tags differ in case on purpose, and ASCII_CHAR builds the line end that splits the text
  // into two description rows.
  Esegui("UPDATE ANAMAG SET NOTE='x<descragg>Silicone per l''esterno' || ASCII_CHAR(13) || ASCII_CHAR(10) || "
         "'Resistente ai raggi UV</DESCRAGG>' WHERE CODICE='KEPO-1234A'");
  // Order 2 goes first, so its block stands above that of order 1. The last call then has to
  // insert into the upper block: KEPO-1234A takes row 3 and its two description rows 4 and 5,
  // which pushes the whole block of order 1 down by three. ARTLUNGO's 102 characters make rows of
  // 50, 50 and 2.
  ASSERT_EQ(Posiziona(2, 5, 2, "ART002"), "1");
  ASSERT_EQ(Posiziona(1, 1, 3, "ART001"), "1");
  ASSERT_EQ(Posiziona(1, 4, 1, "ARTLUNGO-000001"), "1");
  ASSERT_EQ(Posiziona(2, 6, 1, "KEPO-1234A"), "1");
  EXPECT_EQ(Righe(50),
            "1::::Rif.to a Ordine Numero 0009 del 02/03/2025:\n"
            "2:ART002:2:5:Bullone M8x40 zincato classe 8.8:\n"
            "3:KEPO-1234A:1:6:Cartuccia silicone acetico trasparente 310 ml:\n"
            "4::::Silicone per l´esterno:<DESC. AGG.>\n"
            "5::::Resistente ai raggi UV:<DESC. AGG.>\n"
            "6::::Rif.to a Ordine Numero 0012 del 10/03/2025:\n"
            "7::::Rif. Vs. ordine n. 4455 del 08/03/2025:\n"
            "8:ART001:3:1:Vite autofilettante 4,2x19 testa svasata:\n"
            "9:ARTLUNGO-000001:1:4:Tassello in nylon 10 mm con vite a testa tonda, confezione da 50 pezzi:\n"
            "10::::Adatto a calcestruzzo, mattone pieno e pietra natu:<DESC. AGG.>\n"
            "11::::rale. Carico massimo consigliato 35 kg per tassell:<DESC. AGG.>\n"
            "12::::o.:<DESC. AGG.>\n"
            "13::::Confezione da 100 pezzi:<DESC. AGG.>\n"
            "14::::Punta autoforante:<DESC. AGG.>\n");

  // Placing the same order row a second time adds a new row instead of raising the quantity of row
  // 2. ART002 brings no description rows, so everything from row 4 on moves down by exactly one.
  ASSERT_EQ(Posiziona(2, 5, 1, "ART002"), "1");
  EXPECT_EQ(Righe(50),
            "1::::Rif.to a Ordine Numero 0009 del 02/03/2025:\n"
            "2:ART002:2:5:Bullone M8x40 zincato classe 8.8:\n"
            "3:KEPO-1234A:1:6:Cartuccia silicone acetico trasparente 310 ml:\n"
            "4:ART002:1:5:Bullone M8x40 zincato classe 8.8:\n"
            "5::::Silicone per l´esterno:<DESC. AGG.>\n"
            "6::::Resistente ai raggi UV:<DESC. AGG.>\n"
            "7::::Rif.to a Ordine Numero 0012 del 10/03/2025:\n"
            "8::::Rif. Vs. ordine n. 4455 del 08/03/2025:\n"
            "9:ART001:3:1:Vite autofilettante 4,2x19 testa svasata:\n"
            "10:ARTLUNGO-000001:1:4:Tassello in nylon 10 mm con vite a testa tonda, confezione da 50 pezzi:\n"
            "11::::Adatto a calcestruzzo, mattone pieno e pietra natu:<DESC. AGG.>\n"
            "12::::rale. Carico massimo consigliato 35 kg per tassell:<DESC. AGG.>\n"
            "13::::o.:<DESC. AGG.>\n"
            "14::::Confezione da 100 pezzi:<DESC. AGG.>\n"
            "15::::Punta autoforante:<DESC. AGG.>\n");
}

TEST_F(FastDDTRigheTest, FailedArticleRowWritesNothing) {
  const std::string esito = Posiziona(1, 999, 1, "ART001");
  // rfind with position 0 is a "starts with" test; the detail after the carriage return is left
  // open and printed on failure.
  EXPECT_EQ(esito.rfind("-1 Fallito aggiornamento righe DDT:\r", 0), 0u) << esito;
  EXPECT_EQ(Righe(50), "") << "the reference rows go with the failed operation";
}

// --- closing up row numbers ----------------------------------------------------------

struct CompattaCase {
  const char* name;
  int righe;             // rows 1..righe, described "r<n>"
  // Pasted into an IN list, which may not be empty in SQL. NoGap therefore uses 0, a number that
  // matches no row because numbering starts at 1.
  const char* eliminate; // row numbers deleted, comma separated
  // Pairs of number and description, each followed by a blank, including the last one, as the loop
  // in the test builds them.
  const char* dopo;      // descriptions by row afterwards
};
void PrintTo(const CompattaCase& c, std::ostream* os) { *os << c.name; }

const CompattaCase kCompatta[] = {
    {"Middle", 5, "2,3", "1:r1 2:r4 3:r5 "},
    {"First", 3, "1", "1:r2 2:r3 "},
    {"Last", 4, "4", "1:r1 2:r2 3:r3 "},
    {"SeveralGaps", 7, "2,4,5", "1:r1 2:r3 3:r6 4:r7 "},
    {"NoGap", 3, "0", "1:r1 2:r2 3:r3 "},
};

// The base is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FastDDTCompattaTest : public FastDDTRigheTest, public ::testing::WithParamInterface<CompattaCase> {};

TEST_P(FastDDTCompattaTest, RowsRunFromOneWithoutGaps) {
  const CompattaCase& c = GetParam();
  for (int n = 1; n <= c.righe; ++n)
    Esegui("INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, DESCRIZIONE) VALUES (50, " + std::to_string(n) + ", 'r" +
           std::to_string(n) + "')");
  Esegui(std::string("DELETE FROM RIGHEDDT WHERE CODICEDOCUMENTO=50 AND NRIGA IN (") + c.eliminate + ")");
  // The argument is the row count from before the deletion, not the number of rows left: in
  // "Middle" it is 5 while rows 1, 4 and 5 remain and become 1, 2 and 3. The order id only
  // completes the references RigheDDT needs.
  ASSERT_EQ(Opera(1, [&](RigheDDT& righe) { righe.CompattaRighe(c.righe); }), "1");
  std::string compatto;
  // Started after Opera has committed, so this transaction sees the renumbered rows.
  Transaction t(Db());
  t.Start();
  Statement st(Db(), t, "SELECT NRIGA, DESCRIZIONE FROM RIGHEDDT WHERE CODICEDOCUMENTO=50 ORDER BY NRIGA");
  st.Open();
  while (st.Fetch()) compatto += st.AsString(0) + ":" + st.AsString(1) + " ";
  EXPECT_EQ(compatto, c.dopo);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTCompattaTest, ::testing::ValuesIn(kCompatta),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
