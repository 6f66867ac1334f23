// Scanned articles on the demo company: order ORC00001 (id 1) is opened and
// gets the new note 2. Its commitment rows: 1 ART001 10, 2 ART002 4,
// 3 ART001 6, 4 ARTLUNGO-000001 5. Order ORC00002 (id 2): 5 ART002 10 with 4
// delivered by note 1, 6 KEPO-1234A 3.

#include "agents/fastddt/TAgentFastDDT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FastDDTDiProva.h"
#include "agents/fastddt/QuantitaDDT.h"
#include "db/Statement.h"
#include "db/Tpb.h"
#include "db/Transaction.h"

namespace corvan {
namespace {

using test::FastDDTDiProva;

// The article rows as FastDDTDiProva::Righe shows them (after NRIGA), and the
// additional description rows of ART001 (after NRIGA).
const std::string kArt002 = "3:ART002:";
// Righe shows a row as number, code, quantity, commitment row, description and a last field, with
// ":" between them. "3:ART002:1:2:" followed by this text is row 3 with 1 piece of ART002 against
// commitment row 2, the last field being empty.
const std::string kDescArt002 = "Bullone M8x40 zincato classe 8.8:\n";
const std::string kDescArt001 = "Vite autofilettante 4,2x19 testa svasata:\n";
// An additional description row has no code, quantity or commitment row, hence the run of colons,
// and is marked in the last field. The row number is put in front by each test, because it changes
// as rows move.
const std::string kAggArt001a = "::::Confezione da 100 pezzi:<DESC. AGG.>\n";
const std::string kAggArt001b = "::::Punta autoforante:<DESC. AGG.>\n";

// The two sentences are separated by a lone carriage return, and the reply is compared with the
// whole text.
constexpr const char* kNotaRimozione =
    "Nota: gli articoli dell'ordine sono stati completamente rimossi dal DDT.\r"
    "Eventuali annotazioni accessorie nel testo però, dovranno essere gestite manualmente";

// Shows each article as code[extension]=ordered/delivered. "ART001[]=16/0 " adds up commitment
// rows 1 and 3, 10 and 6 pieces.
std::string Articoli(const std::vector<TArticolo>& articoli) {
  std::string testo;
  for (const TArticolo& a : articoli)
    testo += a.Codice + "[" + a.Estensione + "]=" + std::to_string(a.QtaOrd) + "/" + std::to_string(a.QtaSparata) + " ";
  return testo;
}

// A template because scan, change and removal have request types of their own that share these
// field names.
template <class R>
R Richiesta(const std::string& serDoc, const std::string& barcode, int idDDT) {
  R r;
  r.UtenteId = 1;
  r.Ditta = "DEMO";
  r.SerDoc = serDoc;
  r.Barcode = barcode;
  r.IdDDT = idDDT;
  // No order has this id, so a test would fail if the order were taken from here and not from
  // SerDoc.
  r.IdOrdine = 777;  // ignored
  return r;
}

// Every helper works through a new TAgentFastDDT, so what one step leaves to the next passes
// through the database and not through an agent object.
class FastDDTArticoloTest : public ::testing::Test, public FastDDTDiProva {
 protected:
  int Apri(const std::string& serDoc) {
    auto r = InputDoc(serDoc);
    auto reply = TAgentFastDDT().InputDoc(r);
    // ASSERT_ macros need a function returning void, so a failure is only recorded here and the
    // callers assert the returned id before going on.
    EXPECT_NE(reply.Status, "-1") << reply.Messaggio;
    return reply.IdDDT;
  }
  // The default of 2 is the first note created after the demo's note 1, so it holds only once Apri
  // has opened an order.
  TFastDDTInputArticoloResponse Scansiona(const std::string& serDoc, const std::string& codice, int idDDT = 2) {
    auto r = Richiesta<TFastDDTInputArticoloRequest>(serDoc, codice, idDDT);
    return TAgentFastDDT().InputArticolo(r);
  }
  // quantita is the total the note shall hold for the article, not a difference: after one scan, 9
  // adds eight pieces.
  TFastDDTInputArticoloModificaQuantitaResponse Modifica(const std::string& serDoc, const std::string& codice,
                                                         int quantita, int idDDT = 2) {
    auto r = Richiesta<TFastDDTInputArticoloModificaQuantitaRequest>(serDoc, codice, idDDT);
    r.Quantita = quantita;
    return TAgentFastDDT().InputArticoloModificaQuantita(r);
  }
  TFastDDTInputArticoloEliminaResponse Elimina(const std::string& serDoc, const std::string& codice, int idDDT = 2) {
    auto r = Richiesta<TFastDDTInputArticoloEliminaRequest>(serDoc, codice, idDDT);
    return TAgentFastDDT().InputArticoloElimina(r);
  }
  // QUANTITAEVASA of commitment rows 1..6, "," between them.
  std::string Evasi() {
    // An untouched demo gives "0,0,0,0,4,0"; the 4 is what note 1 has delivered of order ORC00002,
    // so it shows up in tests that never touch that order.
    std::string testo;
    for (int id = 1; id <= 6; ++id)
      testo += (id > 1 ? "," : "") + Valore("SELECT QUANTITAEVASA FROM MOVORD WHERE ID=" + std::to_string(id));
    return testo;
  }
  // QUANTITAEVASA of every commitment row, "id=value" in id order.
  std::string TuttiEvasi() {
    // The inner ORDER BY fixes the order in which LIST joins the rows. A NULL quantity is spelled
    // out, because it would make the whole "id=value" NULL and LIST would drop the row.
    return Valore("SELECT LIST(ID || '=' || COALESCE(QUANTITAEVASA,'null'), ',') FROM (SELECT * FROM MOVORD ORDER BY ID)");
  }
  std::string Totale(int idDDT = 2) {
    // The cast fixes four decimals, so the amount can be compared as text.
    return Valore("SELECT CAST(TOTALEIMPONIBILE AS NUMERIC(18,4)) FROM DDT WHERE ID=" + std::to_string(idDDT));
  }
  std::string OrdiniCli(const std::string& codice) {
    return Valore("SELECT ORDINICLI FROM PROGMAG WHERE MAGAZZINO=1 AND IDAPERTURA=2 AND CODICE='" + codice + "'");
  }
  static std::string Oggi() { return Date::Today().ToShortText(); }
  // The two rows a note gets before the first article of order ORC00001; this is why its first
  // article row is number 3.
  static std::string Riferimenti1() {
    return "1::::Rif.to a Ordine Numero 0012 del 10/03/2025:\n2::::Rif. Vs. ordine n. 4455 del 08/03/2025:\n";
  }
};

// --- first and further scans -------------------------------------------------------

TEST_F(FastDDTArticoloTest, FirstScanWritesTheOrderReferenceAndOneRow) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  // Read before the scan, because the check at the end is on the difference and not on a fixed
  // figure.
  const std::string ordiniPrima = OrdiniCli("ART002");
  // Order and article are sent in lower case and must still be found.
  auto r = Scansiona("orc00001", "art002");
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(r.Messaggio, "");
  EXPECT_EQ(Articoli(r.Articoli), "ART001[]=16/0 ART002[]=4/1 ARTLUNGO-000001[]=5/0 ");
  EXPECT_EQ(Righe(2), Riferimenti1() + kArt002 + "1:2:" + kDescArt002);
  // The amount is the price less two discounts applied in turn: 3 x 0.90 x 0.95 = 2.565. RIFMOVORD
  // ties the row to the commitment row it delivers.
  EXPECT_EQ(RigaArticolo(2, 3),
            "CODICEDOCUMENTO=2|NRIGA=3|CODICEARTICOLO=ART002|DESCRIZIONE=Bullone M8x40 zincato classe 8.8|"
            "NUMERATA=null|UDM=PZ|QUANTITAINCIFRE=1|PREZZOUNITARIO=3|SCONTO=10|SCONTO2=5|SCONTO3=null|"
            "IMPORTO=2.5650|CODIVA=22|PERCPROVVIGIONE=null|AGENTE=AG01|RIFMOVORD=2|SERIALE=null|UBICAZIONE=A02|"
            "DATASCADENZA=null|NOTE=null");
  EXPECT_EQ(Evasi(), "0,1,0,0,4,0");
  EXPECT_EQ(Totale(), "2.5650");
  // The progressive is recalculated in the same commit: one piece less on
  // customer orders.
  EXPECT_EQ(std::stod(OrdiniCli("ART002")), std::stod(ordiniPrima) - 1);
}

TEST_F(FastDDTArticoloTest, SecondScanGrowsTheSameRow) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  auto r = Scansiona("ORC00001", "ART002");
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(Articoli(r.Articoli), "ART001[]=16/0 ART002[]=4/2 ARTLUNGO-000001[]=5/0 ");
  // Still one row, number 3, now with 2 pieces, and the order reference is not written again.
  EXPECT_EQ(Righe(2), Riferimenti1() + kArt002 + "2:2:" + kDescArt002);
  EXPECT_EQ(Valore("SELECT CAST(IMPORTO AS NUMERIC(18,4)) FROM RIGHEDDT WHERE CODICEDOCUMENTO=2 AND NRIGA=3"),
            "5.1300");
  EXPECT_EQ(Evasi(), "0,2,0,0,4,0");
  EXPECT_EQ(Totale(), "5.1300");
}

// A row partly delivered elsewhere comes before an untouched one; rows
// already in the note are filled first.
TEST_F(FastDDTArticoloTest, RaisingAndLoweringAcrossTwoCommitmentRows) {
  // Commitment row 3 now has 2 of its 6 pieces delivered outside this note, so 4 are left on it.
  Esegui("UPDATE MOVORD SET QUANTITAEVASA=2 WHERE ID=3");
  ASSERT_EQ(Apri("ORC00001"), 2);
  ASSERT_EQ(Scansiona("ORC00001", "ART001").Status, "1");
  // The piece is taken from row 3, the one partly delivered, and not from row 1.
  EXPECT_EQ(Righe(2), Riferimenti1() + "3:ART001:1:3:" + kDescArt001 + "4" + kAggArt001a + "5" + kAggArt001b);

  // 8 pieces are to be added to the 1 present. Row 3 still has 3 open, so its note row grows to 4;
  // the other 5 need a new note row against commitment row 1.
  auto su = Modifica("ORC00001", "ART001", 9);
  ASSERT_EQ(su.Status, "1") << su.Messaggio;
  // The new row follows the order's last article row; the description of
  // the first one moves below the new block.
  EXPECT_EQ(Righe(2), Riferimenti1() + "3:ART001:4:3:" + kDescArt001 + "4:ART001:5:1:" + kDescArt001 + "5" +
                          kAggArt001a + "6" + kAggArt001b + "7" + kAggArt001a + "8" + kAggArt001b);
  // Row 3 stands at 6, the 2 delivered elsewhere plus the 4 of this note, and row 1 at 5. The list
  // below therefore shows 11 delivered although the note holds 9.
  EXPECT_EQ(Evasi(), "5,0,6,0,4,0");
  EXPECT_EQ(Articoli(su.Articoli), "ART001[]=16/11 ART002[]=4/0 ARTLUNGO-000001[]=5/0 ");
  EXPECT_EQ(Totale(), "4.5000");

  // 7 fewer: the row of 4 goes, the row of 5 keeps 2, the rows close up.
  auto giu = Modifica("ORC00001", "ART001", 2);
  ASSERT_EQ(giu.Status, "1") << giu.Messaggio;
  // Description rows of a removed article row stay.
  EXPECT_EQ(Righe(2), Riferimenti1() + "3:ART001:2:1:" + kDescArt001 + "4" + kAggArt001a + "5" + kAggArt001b +
                          "6" + kAggArt001a + "7" + kAggArt001b);
  // Row 3 falls back to the 2 it had before the note, and row 1 goes from 5 to 2, so the delivery
  // made elsewhere is untouched.
  EXPECT_EQ(Evasi(), "2,0,2,0,4,0");
  EXPECT_EQ(Totale(), "1.0000");
}

// A request that must be refused without writing anything. preparazione is SQL run once the note
// holds its ART002, empty when the demo data will do; quantita counts only for "set"; messaggio is
// the complete reply text.
struct RifiutoCase {
  const char* name;
  const char* preparazione;
  const char* operazione;  // "scan", "set", "remove"
  const char* serDoc;
  const char* codice;
  int quantita;
  int idDDT;
  const char* messaggio;
};
void PrintTo(const RifiutoCase& c, std::ostream* os) { *os << c.name; }

// Note 2 holds ART002 1 of order 1 before each case.
const RifiutoCase kRifiuti[] = {
    {"UnknownArticle", "", "scan", "ORC00001", "NONESISTE", 0, 2,
     "Il barcode sparato non corrisponde ad un articolo codificato"},
    {"ArticleOfAnotherOrder", "", "scan", "ORC00001", "KEPO-1234A", 0, 2,
     "L'articolo sparato non è richiesto dall'ordine"},
    {"NothingOrdered", "UPDATE MOVORD SET QUANTITAANNULLATA=6 WHERE ID=4", "scan", "ORC00001", "ARTLUNGO-000001", 0,
     2, "L'articolo sparato non ha quantità da evadere"},
    {"FullyDelivered", "UPDATE MOVORD SET QUANTITAEVASA=5 WHERE ID=4", "scan", "ORC00001", "ARTLUNGO-000001", 0, 2,
     "L'articolo sparato è già stato totalmente evaso"},
    {"DeliveredBeyondTheOrder", "UPDATE MOVORD SET QUANTITAEVASA=7 WHERE ID=4", "scan", "ORC00001",
     "ARTLUNGO-000001", 0, 2, "L'articolo sparato è già stato totalmente evaso"},
    {"OnlyAFractionLeft", "UPDATE MOVORD SET QUANTITAEVASA=4.5 WHERE ID=4", "scan", "ORC00001", "ARTLUNGO-000001",
     0, 2, "L'articolo sparato è già stato totalmente evaso"},
    {"NoteDoesNotExist", "", "scan", "ORC00001", "ART002", 0, 999, "Il DDT ID 999 non è stato trovato"},
    {"OrderDoesNotExist", "", "scan", "ORC09999", "ART002", 0, 2, "Il barcode scansionato non appartiene ad un ordine"},
    {"ChangeOfAnArticleNotScanned", "", "set", "ORC00001", "ART001", 3, 2, "Articolo \"ART001\" non ancora sparato"},
    {"ChangeOfAnUnknownCode", "", "set", "ORC00001", "<script>", 3, 2,
     "Il barcode sparato non corrisponde ad un articolo codificato"},
    {"ChangeToTheSameQuantity", "", "set", "ORC00001", "ART002", 1, 2,
     "Nel DDT è già stata riportata quantità 1 per l'articolo \"ART002\""},
    {"ChangeBeyondTheOrder", "", "set", "ORC00001", "ART002", 5, 2,
     "La quantità massima evadibile per l'articolo \"ART002\" è 4"},
    {"ChangeBeyondTheOrderThousands", "UPDATE MOVORD SET QUANTITAORDINATA=1234 WHERE ID=2", "set", "ORC00001",
     "ART002", 1300, 2, "La quantità massima evadibile per l'articolo \"ART002\" è 1.234"},
    {"RemovalOfAnArticleNotScanned", "", "remove", "ORC00001", "ARTLUNGO-000001", 0, 2,
     "Articolo \"ARTLUNGO-000001\" non ancora sparato"},
    {"RemovalFromAnotherOrder", "", "remove", "ORC00002", "ART002", 0, 2, "Articolo \"ART002\" non ancora sparato"},
    // Order 0013 is of customer C00002; note 2 is made out to C00001.
    {"ScanIntoANoteOfAnotherCustomer", "", "scan", "ORC00003", "ART003", 0, 2,
     "Il DDT ID 2 è intestato a un cliente diverso da quello dell'ordine"},
    {"RemovalFromANoteOfAnotherCustomer", "", "remove", "ORC00003", "ART003", 0, 2,
     "Il DDT ID 2 è intestato a un cliente diverso da quello dell'ordine"},
    {"ScanIntoAnUnloadedNote", "UPDATE DDT SET SCARICATO=1 WHERE ID=2", "scan", "ORC00001", "ART002", 0, 2,
     "Il DDT ID 2 è già stato scaricato"},
    {"ChangeInAnUnloadedNote", "UPDATE DDT SET SCARICATO=1 WHERE ID=2", "set", "ORC00001", "ART002", 3, 2,
     "Il DDT ID 2 è già stato scaricato"},
    {"RemovalFromAnUnloadedNote", "UPDATE DDT SET SCARICATO=1 WHERE ID=2", "remove", "ORC00001", "ART002", 0, 2,
     "Il DDT ID 2 è già stato scaricato"},
    // Another note delivered 2 of the 4 ordered: the ordered quantity lets 4
    // pass, but the commitment row holds only 1 more, so the note could hold
    // 2; the change is not half done.
    {"ChangeBeyondWhatTheCommitmentStillHolds", "UPDATE MOVORD SET QUANTITAEVASA=3 WHERE ID=2", "set", "ORC00001",
     "ART002", 4, 2, "La quantità massima evadibile per l'articolo \"ART002\" è 2"},
};

// Takes over the helpers of FastDDTArticoloTest and adds only the parameter.
class FastDDTRifiutoTest : public FastDDTArticoloTest, public ::testing::WithParamInterface<RifiutoCase> {};

TEST_P(FastDDTRifiutoTest, RefusedAndNothingWritten) {
  const RifiutoCase& c = GetParam();
  ASSERT_EQ(Apri("ORC00001"), 2);
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  // Runs before the values below are read, so that its own changes are not taken for an effect of
  // the request.
  Esegui(c.preparazione);
  const std::string righe = Righe(2), evasi = TuttiEvasi(), totale = Totale(), ordini = OrdiniCli("ART002");
  // Number and sum of the rows of all notes: Righe(2) alone would miss a row written to another
  // note, for instance under the id 999 of NoteDoesNotExist.
  const std::string tutteLeRighe = Valore("SELECT COUNT(*) || '/' || COALESCE(SUM(QUANTITAINCIFRE),0) FROM RIGHEDDT");
  std::string status, messaggio;
  const std::string operazione = c.operazione;
  // The three operations have different reply types, so status and message are copied out and
  // checked together further down.
  if (operazione == "scan") {
    // A scan needs a whole piece: in OnlyAFractionLeft 4.5 of 5 are delivered, and the 0.5 left is
    // refused like a row with nothing left.
    auto r = Scansiona(c.serDoc, c.codice, c.idDDT);
    status = r.Status, messaggio = r.Messaggio;
    EXPECT_TRUE(r.Articoli.empty());
  } else if (operazione == "set") {
    auto r = Modifica(c.serDoc, c.codice, c.quantita, c.idDDT);
    status = r.Status, messaggio = r.Messaggio;
  } else {
    auto r = Elimina(c.serDoc, c.codice, c.idDDT);
    status = r.Status, messaggio = r.Messaggio;
  }
  EXPECT_EQ(status, "-1");
  EXPECT_EQ(messaggio, c.messaggio);
  EXPECT_EQ(Righe(2), righe);
  // All commitment rows are compared, not just the six that Evasi shows, since an order named by
  // the request may have others.
  EXPECT_EQ(TuttiEvasi(), evasi);
  EXPECT_EQ(Totale(), totale);
  EXPECT_EQ(OrdiniCli("ART002"), ordini);
  EXPECT_EQ(Valore("SELECT COUNT(*) || '/' || COALESCE(SUM(QUANTITAINCIFRE),0) FROM RIGHEDDT"), tutteLeRighe)
      << "no row of any note written";
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTRifiutoTest, ::testing::ValuesIn(kRifiuti),
                         [](const auto& info) { return std::string(info.param.name); });

// --- removal -----------------------------------------------------------------------

struct RimozioneCase {
  // quantita is read only for "set"; the removal request carries no quantity.
  const char* name;
  const char* operazione;
  int quantita;
};
void PrintTo(const RimozioneCase& c, std::ostream* os) { *os << c.name; }
// A change to zero or less is a removal, so all three cases must end in the same state.
const RimozioneCase kRimozioni[] = {{"QuantityZero", "set", 0}, {"NegativeQuantity", "set", -3},
                                    {"Removal", "remove", 0}};

class FastDDTRimozioneTest : public FastDDTArticoloTest, public ::testing::WithParamInterface<RimozioneCase> {};

TEST_P(FastDDTRimozioneTest, LastArticleOfTheOrderLeavesWithTheNotice) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  // A change cannot bring an article into the note; only a scan can.
  ASSERT_EQ(Modifica("ORC00001", "ART002", 1).Status, "-1") << "not scanned yet";
  // Two pieces are scanned so that the removal has to give back the row's quantity and not just a
  // single piece.
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  std::string status, messaggio, articoli;
  if (std::string(GetParam().operazione) == "set") {
    auto r = Modifica("ORC00001", "ART002", GetParam().quantita);
    status = r.Status, messaggio = r.Messaggio, articoli = Articoli(r.Articoli);
  } else {
    auto r = Elimina("ORC00001", "ART002");
    status = r.Status, messaggio = r.Messaggio, articoli = Articoli(r.Articoli);
  }
  // Status 2 tells that the order has no article left in the note and goes with the notice; a
  // removal that leaves others behind answers 1.
  EXPECT_EQ(status, "2");
  EXPECT_EQ(messaggio, kNotaRimozione);
  EXPECT_EQ(articoli, "ART001[]=16/0 ART002[]=4/0 ARTLUNGO-000001[]=5/0 ");
  // The reference rows stay, as the notice says.
  EXPECT_EQ(Righe(2), Riferimenti1());
  EXPECT_EQ(Evasi(), "0,0,0,0,4,0");
  // The total then reads as empty text, not as "0.0000" as in a note that was just opened.
  EXPECT_EQ(Totale(), "") << "no amount left in the note";
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTRimozioneTest, ::testing::ValuesIn(kRimozioni),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastDDTArticoloTest, RemovingOneOfTwoArticlesClosesTheGapWithoutNotice) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  ASSERT_EQ(Scansiona("ORC00001", "ARTLUNGO-000001").Status, "1");
  // The block of ARTLUNGO-000001 without row numbers: one article row for 1 piece of commitment
  // row 4 and three description rows, whose text is cut every 50 characters even within a word.
  const std::string lungo =
      ":ARTLUNGO-000001:1:4:Tassello in nylon 10 mm con vite a testa tonda, confezione da 50 pezzi:\n"
      "::::Adatto a calcestruzzo, mattone pieno e pietra natu:<DESC. AGG.>\n"
      "::::rale. Carico massimo consigliato 35 kg per tassell:<DESC. AGG.>\n"
      "::::o.:<DESC. AGG.>\n";
  // Puts consecutive numbers in front of the lines of lungo, starting at primo: 4 gives rows 4 to
  // 7.
  auto numerate = [&](int primo) {
    std::string testo;
    // Each step jumps past the next line end and stops at the end of the text. lungo must end in a
    // line feed: otherwise find would return npos, npos + 1 is 0, and the loop would start over
    // forever.
    for (std::size_t da = 0; da < lungo.size(); da = lungo.find('\n', da) + 1)
      testo += std::to_string(primo++) + lungo.substr(da, lungo.find('\n', da) + 1 - da);
    return testo;
  };
  ASSERT_EQ(Righe(2), Riferimenti1() + kArt002 + "1:2:" + kDescArt002 + numerate(4));
  auto r = Elimina("ORC00001", "ART002");
  // Another article of the order is still in the note, so the reply is a plain 1 without the
  // notice.
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(r.Messaggio, "");
  // The four rows move up together from 4-7 to 3-6, the description rows staying with their
  // article.
  EXPECT_EQ(Righe(2), Riferimenti1() + numerate(3));
  EXPECT_EQ(Evasi(), "0,0,0,1,4,0");
  EXPECT_EQ(Totale(), "7.2000");
}

// --- order reference and description rows, two orders in one note ---------------------

TEST_F(FastDDTArticoloTest, ReferenceRowsOfTheLineAndDescriptionRowsOfTheArticle) {
  // The id is taken from the reply; all that is required is that it is a new note and not the
  // demo's note 1.
  const int id = Apri("ORS00101");
  ASSERT_GT(id, 1);
  auto r = Scansiona("ORS00101", "TRM-103", id);
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  // This order's document line words its reference differently from ORC, and the order's second
  // reference follows as a row of its own.
  EXPECT_EQ(Righe(id),
            "1::::Vs. ordine n° 0101 del 20/11/2025:\n"
            "2::::Rif. ordine cantiere Verdi 2025/77:\n"
            "3:TRM-103:1:102:Nastro in PTFE 12 mm x 12 m:\n"
            "4::::Per raccordi filettati d´acqua e gas:<DESC. AGG.>\n"
            "5::::Temperatura d´esercizio fino a 260 °C:<DESC. AGG.>\n");
  // Without discounts the amount is simply the price, 0.9, and the absent discounts stay NULL
  // instead of 0.
  EXPECT_EQ(RigaArticolo(id, 3),
            "CODICEDOCUMENTO=" + std::to_string(id) +
                "|NRIGA=3|CODICEARTICOLO=TRM-103|DESCRIZIONE=Nastro in PTFE 12 mm x 12 m|NUMERATA=null|UDM=RT|"
                "QUANTITAINCIFRE=1|PREZZOUNITARIO=0.9|SCONTO=null|SCONTO2=null|SCONTO3=null|IMPORTO=0.9000|"
                "CODIVA=22|PERCPROVVIGIONE=null|AGENTE=AG01|RIFMOVORD=102|SERIALE=null|UBICAZIONE=null|"
                "DATASCADENZA=null|NOTE=null");
  // A second article of the order goes after the description of the first.
  ASSERT_EQ(Scansiona("ORS00101", "TRM-101", id).Status, "1");
  const std::string righe = Righe(id);
  // TRM-101 takes number 4, directly below the article row of TRM-103, whose description rows move
  // from 4 and 5 to 5 and 6. Article rows stay together and descriptions follow.
  EXPECT_NE(righe.find("3:TRM-103:1:102:Nastro in PTFE 12 mm x 12 m:\n4:TRM-101:1:101:"), std::string::npos) << righe;
  EXPECT_NE(righe.find("\n6::::Temperatura d´esercizio fino a 260 °C:<DESC. AGG.>\n"), std::string::npos) << righe;
}

TEST_F(FastDDTArticoloTest, TwoOrdersInOneNoteStayInTheirBlocks) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  ASSERT_EQ(Apri("ORC00002"), 2) << "the open note of today is offered";
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  auto k = Scansiona("ORC00002", "KEPO-1234A");
  ASSERT_EQ(k.Status, "1") << k.Messaggio;
  // ART002 shows 4 delivered because the list counts the order's deliveries in all notes, here
  // those of note 1.
  EXPECT_EQ(Articoli(k.Articoli), "ART002[]=10/4 KEPO-1234A[]=3/1 ");
  const std::string secondo = "::::Rif.to a Ordine Numero 0009 del 02/03/2025:\n";
  const std::string kepo = ":KEPO-1234A:1:6:Cartuccia silicone acetico trasparente 310 ml:\n";
  // The second order's reference is written at its own first scan, below everything the first
  // order has, so each order forms one closed block.
  EXPECT_EQ(Righe(2), Riferimenti1() + kArt002 + "1:2:" + kDescArt002 + "4" + secondo + "5" + kepo);

  // A new article of order 1 follows its last row; order 2 moves down.
  ASSERT_EQ(Scansiona("ORC00001", "ART001").Status, "1");
  const std::string righe = Righe(2);
  EXPECT_EQ(righe.substr(0, Riferimenti1().size()), Riferimenti1());
  // The block of ART001 takes rows 4 to 6 and pushes the second order from 4-5 to 7-8. With
  // nothing delivered on either commitment row of ART001, the piece goes to row 3 and not to row
  // 1.
  EXPECT_EQ(righe, Riferimenti1() + kArt002 + "1:2:" + kDescArt002 + "4:ART001:1:3:" + kDescArt001 + "5" +
                       kAggArt001a + "6" + kAggArt001b + "7" + secondo + "8" + kepo);

  // ART002 of order 2 is not in the note; removing order 2's only article
  // gives the notice and leaves order 1 alone.
  EXPECT_EQ(Elimina("ORC00002", "ART002").Messaggio, "Articolo \"ART002\" non ancora sparato");
  auto via = Elimina("ORC00002", "KEPO-1234A");
  EXPECT_EQ(via.Status, "2");
  EXPECT_EQ(via.Messaggio, kNotaRimozione);
  // The earlier text cut off before row 8: only the article row is gone, and the order's reference
  // stays as row 7.
  EXPECT_EQ(Righe(2), righe.substr(0, righe.find("8:KEPO")));
  EXPECT_EQ(Evasi(), "0,1,1,0,4,0");
  EXPECT_EQ(Valore("SELECT QUANTITAEVASA FROM MOVORD WHERE ID=6"), "0");
}

// A note of the order's customer is continued whatever its date: note 1 of
// C00001 is of an earlier day and already holds 4 of order 0009's ART002.
TEST_F(FastDDTArticoloTest, TheCustomersNoteOfAnEarlierDayIsContinued) {
  // No order is opened first: the note id in the request is enough to continue note 1.
  auto r = Scansiona("ORC00002", "ART002", 1);
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  // The 4 pieces already there become 5 in the same row, and the reference row is not repeated.
  EXPECT_EQ(Righe(1), "1::::Rif.to a Ordine Numero 0009 del 02/03/2025:\n2:ART002:5:5:" + kDescArt002);
  // The commitment row grows from 4 to 5 along with the note row.
  EXPECT_EQ(Evasi(), "0,0,0,0,5,0");
  EXPECT_EQ(Totale(1), "7.5000");
}

// --- quantities with fractions ---------------------------------------------------

struct FrazioneCase {
  // Note 2 is given a fractional quantity of ART002 before the change or removal; the remaining
  // fields say what the row, commitment row 2 and the note's total must be afterwards.
  const char* name;
  const char* quantitaRiga;  // what note 2's ART002 row holds (one piece makes 2.565)
  const char* operazione;    // "set", "remove"
  int quantita;
  const char* status;
  const char* riga;  // the ART002 row as Righe shows it, "" when it is gone
  const char* evasa;  // QUANTITAEVASA of commitment row 2 afterwards
  const char* totale;
};
void PrintTo(const FrazioneCase& c, std::ostream* os) { *os << c.name; }

const FrazioneCase kFrazioni[] = {
    {"RemovalMovesBackTheWholeRow", "2.5", "remove", 0, "2", "", "0", ""},
    {"RemovalOfHalfAPiece", "0.5", "remove", 0, "2", "", "0", ""},
    {"ZeroMovesBackTheWholeRow", "2.5", "set", 0, "2", "", "0", ""},
    {"DownToAWholeQuantity", "2.5", "set", 2, "1", "3:ART002:2:2:", "2", "5.1300"},
    {"UpToAWholeQuantity", "2.5", "set", 3, "1", "3:ART002:3:2:", "3", "7.6950"},
    {"HalfAPieceUpToOne", "0.5", "set", 1, "1", "3:ART002:1:2:", "1", "2.5650"},
};

class FastDDTFrazioneTest : public FastDDTArticoloTest, public ::testing::WithParamInterface<FrazioneCase> {};

// The management system allows fractional quantities; what the rows hold is
// read and moved exactly, and after a change the note holds what was asked.
TEST_P(FastDDTFrazioneTest, StoredQuantitiesAreNeverTruncated) {
  const FrazioneCase& c = GetParam();
  // Taken before the first scan, when no piece of ART002 of this order is delivered yet.
  const std::string ordiniPrima = OrdiniCli("ART002");
  ASSERT_EQ(Apri("ORC00001"), 2);
  ASSERT_EQ(Scansiona("ORC00001", "ART002").Status, "1");
  const std::string q = c.quantitaRiga;
  // Note row, commitment row and note total are set in step. The operation moves all three by what
  // it finds, so a state that did not agree from the start would spoil the expected figures.
  Esegui("UPDATE RIGHEDDT SET QUANTITAINCIFRE=" + q + ", IMPORTO=2.565*" + q +
         " WHERE CODICEDOCUMENTO=2 AND NRIGA=3;"
         "UPDATE MOVORD SET QUANTITAEVASA=" + q + " WHERE ID=2;"
         "UPDATE DDT SET TOTALEIMPONIBILE=2.565*" + q + " WHERE ID=2");
  std::string status;
  if (std::string(c.operazione) == "set") {
    auto r = Modifica("ORC00001", "ART002", c.quantita);
    status = r.Status;
    // The exact status is compared below; this check only makes a refusal show its message.
    EXPECT_NE(r.Status, "-1") << r.Messaggio;
  } else {
    auto r = Elimina("ORC00001", "ART002");
    status = r.Status;
    EXPECT_NE(r.Status, "-1") << r.Messaggio;
  }
  EXPECT_EQ(status, c.status);
  const std::string riga = c.riga;
  // When the row is gone just the two reference rows are left.
  EXPECT_EQ(Righe(2), Riferimenti1() + (riga.empty() ? "" : riga + kDescArt002));
  EXPECT_EQ(Valore("SELECT QUANTITAEVASA FROM MOVORD WHERE ID=2"), c.evasa);
  EXPECT_EQ(Evasi(), std::string("0,") + c.evasa + ",0,0,4,0") << "no other commitment row moves";
  EXPECT_EQ(Totale(), c.totale);
  if (!riga.empty()) {
    // With a single article row in the note, its amount must equal the note's total.
    EXPECT_EQ(Valore("SELECT CAST(IMPORTO AS NUMERIC(18,4)) FROM RIGHEDDT WHERE CODICEDOCUMENTO=2 AND NRIGA=3"),
              c.totale);
  }
  // The progressive counts exactly what the commitment row still has open.
  EXPECT_DOUBLE_EQ(std::stod(OrdiniCli("ART002")), std::stod(ordiniPrima) - std::stod(c.evasa));
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTFrazioneTest, ::testing::ValuesIn(kFrazioni),
                         [](const auto& info) { return std::string(info.param.name); });

// --- failures leave nothing ------------------------------------------------------

TEST_F(FastDDTArticoloTest, FailedRecalculationLeavesNothingOfTheScan) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  // A database exception and a trigger that raises it make every update of PROGMAG fail. The scan
  // thus breaks at the recalculation of the progressives, for which its rows and quantities must
  // be taken back.
  test::Exec(Db(), "CREATE EXCEPTION PROVA_GUASTO 'guasto di prova'");
  test::Exec(Db(),
             "CREATE TRIGGER PROVA_GUASTO_PROGMAG FOR PROGMAG BEFORE UPDATE AS BEGIN EXCEPTION PROVA_GUASTO; END");
  auto r = Scansiona("ORC00001", "ART002");
  EXPECT_EQ(r.Status, "-1");
  EXPECT_EQ(r.Messaggio.rfind("Fallito ricalcolo progressivi articolo:\r", 0), 0u) << r.Messaggio;
  // The database's own text is passed on behind the agent's heading.
  EXPECT_NE(r.Messaggio.find("guasto di prova"), std::string::npos);
  // Not even the order's reference rows remain, so they belong to the same transaction as the
  // article row.
  EXPECT_EQ(Righe(2), "");
  EXPECT_EQ(Evasi(), "0,0,0,0,4,0");
  EXPECT_EQ(Totale(), "0.0000");
}

TEST_F(FastDDTArticoloTest, ClashBeyondTheRetryTimeIsReportedAndLeavesNothing) {
  ASSERT_EQ(Apri("ORC00001"), 2);
  // The retry time is a static setting, shared by all agents of the process. It is shortened so
  // that the test need not wait long, and set to 2000 ms again below, since later tests would
  // otherwise run with 300. The checks in between are EXPECTs, which do not leave the function
  // before that.
  TAgentFastDDT::ImpostaTempoTentativi(std::chrono::milliseconds(300));
  {
    // Another terminal holds the commitment row, uncommitted.
    Transaction altro(Db(), TpbSet{Tpb::concurrency, Tpb::nowait});
    altro.Start();
    // Sets the column to its own value: no figure changes, but the uncommitted update keeps other
    // transactions from writing the row.
    Statement blocca(Db(), altro, "UPDATE MOVORD SET QUANTITAEVASA=QUANTITAEVASA WHERE ID=2");
    blocca.Execute();
    auto r = Scansiona("ORC00001", "ART002");
    EXPECT_EQ(r.Status, "-1");
    // The message first tells the user to try again, then names the commitment row that could not
    // be updated; the database's own text follows and is not compared.
    EXPECT_EQ(r.Messaggio.rfind("L'ordine o il DDT sono in aggiornamento su un altro terminale: riprovare tra "
                                "qualche istante\rFallito aggiornamento mov. ord. ID 2:\r",
                                0),
              0u)
        << r.Messaggio;
    EXPECT_EQ(Righe(2), "");
  }
  TAgentFastDDT::ImpostaTempoTentativi(std::chrono::milliseconds(2000));
  // The other transaction was never committed; the scan relies on its having ended with the block
  // above.
  EXPECT_EQ(Scansiona("ORC00001", "ART002").Status, "1") << "free again once the other one is done";
  EXPECT_EQ(Evasi(), "0,1,0,0,4,0");
}

// Terminals scanning one article of which the order holds fewer pieces than
// scans, on one note and on two notes of the same order: never more than
// ordered, no piece lost, and every terminal told the truth.
TEST_F(FastDDTArticoloTest, SimultaneousScansNeverOverDeliver) {
  ASSERT_EQ(Apri("ORC00002"), 2);
  auto crea = CreaDDT("ORC00002");
  // Creating a note explicitly gives a second one, id 3, although note 2 is still open; InputDoc
  // alone would offer note 2 again.
  ASSERT_EQ(TAgentFastDDT().InputDocCreaDDT(crea).IdDDT, 3);
  constexpr int kTerminali = 8;
  // Sized in advance, so that each thread writes only to its own element and no lock is needed.
  std::vector<std::string> risposte(kTerminali);
  // The threads spin on this flag until all have been created, so that the scans start close
  // together.
  std::atomic<bool> via{false};
  std::vector<std::thread> terminali;
  for (int i = 0; i < kTerminali; ++i)
    terminali.emplace_back([&, i] {
      while (!via) std::this_thread::yield();
      // Even terminals scan into note 2 and odd ones into note 3. All eight compete for commitment
      // row 6, which has 3 pieces.
      auto r = Scansiona("ORC00002", "KEPO-1234A", 2 + i % 2);
      risposte[i] = r.Status + "|" + r.Messaggio;
    });
  via = true;
  for (auto& t : terminali) t.join();

  int fatte = 0;
  for (const std::string& r : risposte) {
    // A success is status 1 with an empty message, hence nothing after the bar.
    if (r == "1|") {
      ++fatte;
      continue;
    }
    // Two refusals are legitimate: no piece was left, or the retry time ran out while others held
    // the rows.
    const bool evaso = r == "-1|L'articolo sparato è già stato totalmente evaso";
    const bool inUso = r.rfind("-1|L'ordine o il DDT sono in aggiornamento", 0) == 0;
    EXPECT_TRUE(evaso || inUso) << r;
  }
  // Summed over both notes, since either may have received pieces.
  const int nelleNote = Conta(
      "SELECT CAST(COALESCE(SUM(QUANTITAINCIFRE),0) AS INTEGER) FROM RIGHEDDT WHERE CODICEARTICOLO='KEPO-1234A'");
  EXPECT_EQ(nelleNote, fatte) << "every success placed one piece, every refusal none";
  EXPECT_EQ(Conta("SELECT CAST(QUANTITAEVASA AS INTEGER) FROM MOVORD WHERE ID=6"), fatte);
  // At most the 3 ordered. Fewer is allowed because a terminal may give up as busy while pieces
  // are left, but at least one scan must get through.
  EXPECT_LE(fatte, 3);
  EXPECT_GE(fatte, 1);
}

// The dot appears from the fourth digit on, counted from the right: 999 has none, 1000 becomes
// "1.000".
TEST(FormattaQuantita, ItalianThousands) {
  EXPECT_EQ(FormattaQuantita(0), "0");
  EXPECT_EQ(FormattaQuantita(999), "999");
  EXPECT_EQ(FormattaQuantita(1000), "1.000");
  EXPECT_EQ(FormattaQuantita(1234567), "1.234.567");
  // The lowest 32-bit value, whose magnitude does not fit in 32 bits with a sign. The minus is not
  // counted as a digit, so the first group is a single 2.
  EXPECT_EQ(FormattaQuantita(-2147483648LL), "-2.147.483.648");
}

}  // namespace
}  // namespace corvan
