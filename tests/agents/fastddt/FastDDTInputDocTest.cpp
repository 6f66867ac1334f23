// Document input on the demo company: orders ORC00001..ORC00003 are ready to
// deliver into line DT (type DDT, four digits, yearly); ORC00004 is not
// committed. The only note of line DT is of an earlier year.

#include "agents/fastddt/TAgentFastDDT.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "FastDDTDiProva.h"

namespace corvan {
namespace {

using test::FastDDTDiProva;

// Writes code[extension]=ordered/scanned with a space after each article, the last one included,
// so expected texts end in a space. An article with 10 ordered and 4 scanned reads "ART002[]=10/4
// ".
std::string Articoli(const std::vector<TArticolo>& articoli) {
  std::string testo;
  for (const TArticolo& a : articoli)
    testo += a.Codice + "[" + a.Estensione + "]=" + std::to_string(a.QtaOrd) + "/" + std::to_string(a.QtaSparata) + " ";
  return testo;
}

// GoogleTest builds a new fixture object for each test, and with it new demo databases. The fixed
// ids below rest on that: the demo holds one note, id 1, so the first note a test creates gets id
// 2.
class FastDDTInputDocTest : public ::testing::Test, public FastDDTDiProva {};

// --- the order's checks ---------------------------------------------------------

struct ControlloCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* preparazione;  // statements run first
  const char* serDoc;
  const char* status;
  // Compared in full, so a changed word or accent in the agent's text fails the case; empty when
  // the order is accepted.
  const char* messaggio;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const ControlloCase& c, std::ostream* os) { *os << c.name; }

// Apart from the unknown barcode and ORC00004, the cases take the same deliverable order, ORC00002
// (id 2), and spoil one thing with a single UPDATE or DELETE, so the message can be traced to that
// change. OnlyFractionsLeft leaves 0.4 on the order's commitment rows, which does not count as
// goods to deliver. UserWarehouseStandsInForNone is an accepted case: a destination line without a
// warehouse is no conflict.
const ControlloCase kControlli[] = {
    {"Deliverable", "", "ORC00002", "1", ""},
    {"LowerCaseFoundWhenUpperCaseIsOn", "", "orc00002", "1", ""},
    {"LowerCaseNotFoundOtherwise", "UPDATE TABX SET TESTO='si' WHERE NOME='FastDDTUpperCase'", "orc00002", "-1",
     "Il barcode scansionato non appartiene ad un ordine"},
    {"UnknownBarcode", "", "ORC99999", "-1", "Il barcode scansionato non appartiene ad un ordine"},
    {"NotCommitted", "", "ORC00004", "-1", "L'ordine non è impegnato"},
    {"CommittedZero", "UPDATE ORDC SET SCARICATO=0 WHERE ID=2", "ORC00002", "-1", "L'ordine non è impegnato"},
    {"NoLine", "UPDATE ORDC SET LINEA=NULL WHERE ID=2", "ORC00002", "-1", "L'ordine non ha una linea di riferimento"},
    {"LineNotCoded", "UPDATE ORDC SET LINEA='XX' WHERE ID=2", "ORC00002", "-1",
     "L'ordine fa riferimento alla linea \"XX\" che non è codificata"},
    {"TypeWithoutCausal", "UPDATE ORDC SET TIPODOCUMENTO='DDTCV' WHERE ID=2", "ORC00002", "-1",
     "L'ordine fa riferimento al tipo doc. \"DDTCV\" che non ha una causale impostata"},
    {"NoDestinationLine", "UPDATE LINEE SET LINEADESTINAZIONE=NULL WHERE NOME='ORC'", "ORC00002", "-1",
     "L'ordine fa riferimento alla linea \"ORC\" che non ha una linea DDT di destinazione"},
    {"DestinationNotCoded", "UPDATE LINEE SET LINEADESTINAZIONE='ZZ' WHERE NOME='ORC'", "ORC00002", "-1",
     "La linea DDT di destinazione \"ZZ\" non è codificata"},
    {"DestinationWithoutType", "UPDATE LINEE SET TIPODOCDEF=NULL WHERE NOME='DT'", "ORC00002", "-1",
     "La linea DDT di destinazione \"DT\" non ha un tipo doc. default"},
    {"WarehousesDiffer", "UPDATE LINEE SET MAGAZZINOCOLLEGATO=2 WHERE NOME='DT'", "ORC00002", "-1",
     "L'ordine fa riferimento al magazzino 1, mentre la linea DDT di destinazione \"DT\" fa riferimento al "
     "magazzino 2"},
    {"UserWarehouseStandsInForNone", "UPDATE LINEE SET MAGAZZINOCOLLEGATO=NULL WHERE NOME='DT'", "ORC00002", "1",
     ""},
    {"NoCommitmentRows", "DELETE FROM MOVORD WHERE RIFIDDOC=2", "ORC00002", "-1",
     "Non sono stati trovati mov. ord. collegati all'ordine"},
    {"OnlyFractionsLeft", "UPDATE MOVORD SET QUANTITAEVASA=QUANTITAORDINATA-0.4 WHERE RIFIDDOC=2", "ORC00002",
     "-1", "L'ordine non ha merce da evadere"},
    {"RowsDisagreeWithCommitment", "UPDATE MOVORD SET QUANTITAORDINATA=11 WHERE ID=5", "ORC00002", "-1",
     "L'ordine ha un problema di allineamento con il suo impegno: impossibile riversarlo su DDT"},
};

// Adds the case parameter to the common fixture, so both tests below run over the same table and
// the two ways of opening an order cannot drift apart in their checks.
class FastDDTControlloTest : public FastDDTInputDocTest, public ::testing::WithParamInterface<ControlloCase> {};

TEST_P(FastDDTControlloTest, StatusAndMessage) {
  const ControlloCase& c = GetParam();
  // Must come before the agent is called: the changes are committed here, and the agent then meets
  // them as existing data.
  Esegui(c.preparazione);
  // Kept in a named variable because the agent writes the normalised code back into the request.
  auto request = InputDoc(c.serDoc);
  TAgentFastDDT agent;
  auto r = agent.InputDoc(request);
  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(r.Messaggio, c.messaggio);
  const bool fatto = std::string(c.status) == "1";
  // The demo company starts with one note, so success makes two and a refusal leaves one.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), fatto ? 2 : 1) << "nothing stays written after a failure";
  EXPECT_EQ(r.IdDDT, fatto ? 2 : 0);
  if (!fatto) {
    EXPECT_TRUE(r.Articoli.empty());
  }
}

// A new note on request checks the order the same way: a terminal may come
// here first, or the order may have changed since it was opened.
TEST_P(FastDDTControlloTest, NewNoteOnRequestChecksTheOrderToo) {
  // Same preparation and expectations as above. On these databases there is no note of today to
  // offer, so the accepted cases give status 1 on both paths.
  const ControlloCase& c = GetParam();
  Esegui(c.preparazione);
  auto request = CreaDDT(c.serDoc);
  auto r = TAgentFastDDT().InputDocCreaDDT(request);
  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(r.Messaggio, c.messaggio);
  const bool fatto = std::string(c.status) == "1";
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), fatto ? 2 : 1) << "nothing stays written after a failure";
  EXPECT_EQ(r.IdDDT, fatto ? 2 : 0);
  if (fatto) {
    // The SERDOC is the line's name followed by the id padded to five digits: line DT and id 2
    // give DT00002.
    EXPECT_EQ(Valore("SELECT LINEA || '|' || TIPODOCUMENTO || '|' || SERDOC FROM DDT WHERE ID=2"), "DT|DDT|DT00002");
  } else {
    EXPECT_TRUE(r.Articoli.empty());
    // GEN_ID with step 0 reads the generator without advancing it. A rollback does not give
    // generator values back, so a value still at 1 shows that the order was refused before an id
    // was drawn, not merely undone afterwards.
    EXPECT_EQ(Valore("SELECT GEN_ID(IDDDTCOUNTER,0) FROM RDB$DATABASE"), "1") << "no id taken for a refused order";
  }
}

// Without the lambda the cases would be numbered; with it a failure names its case, and a filter
// can pick one out.
INSTANTIATE_TEST_SUITE_P(Cases, FastDDTControlloTest, ::testing::ValuesIn(kControlli),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastDDTInputDocTest, MissingUserComesBeforeMissingCompany) {
  // Built directly rather than through the helper, which would fill in user and company. With both
  // unset, the message shows which check runs first.
  TFastDDTInputDocRequest request("ORC00001");
  TAgentFastDDT agent;
  auto r = agent.InputDoc(request);
  EXPECT_EQ(r.Status, "-1");
  EXPECT_EQ(r.Messaggio, "Utente mancante");
}

TEST_F(FastDDTInputDocTest, ScannedCodeIsWrittenBackNormalised) {
  auto request = InputDoc("orc00001");
  // The answer is dropped on purpose: what matters is the request, which the agent changes in
  // place.
  TAgentFastDDT().InputDoc(request);
  EXPECT_EQ(request.SerDoc, "ORC00001");
}

// --- today's open note, then a new one on request -------------------------------

TEST_F(FastDDTInputDocTest, OpenNoteOfTodayIsOfferedThenANewOneOnRequest) {
  // The steps build on each other: the first order creates note 2, the second finds it, and the
  // request for a new one then creates note 3. The ASSERT calls stop the test early, since later
  // steps mean nothing without the earlier note.
  auto primo = InputDoc("ORC00001");
  auto r1 = TAgentFastDDT().InputDoc(primo);
  ASSERT_EQ(r1.Status, "1") << r1.Messaggio;
  EXPECT_EQ(r1.IdDDT, 2);
  EXPECT_EQ(r1.IdOrdine, 0);
  // All quantities scanned are 0 because nothing has been delivered from this order yet; the
  // second order below starts with 4 of 10 already scanned for ART002.
  EXPECT_EQ(Articoli(r1.Articoli), "ART001[]=16/0 ART002[]=4/0 ARTLUNGO-000001[]=5/0 ");

  // Another order of the same customer: the note just made is offered.
  auto secondo = InputDoc("ORC00002");
  auto r2 = TAgentFastDDT().InputDoc(secondo);
  // Status 2 is a question to the user, not a failure: the answer carries the id of the note found
  // and the articles of the order just scanned, so the terminal can go on with either choice.
  EXPECT_EQ(r2.Status, "2");
  // The number is 0001 although the line already has a note: that one is of an earlier year, and
  // the line's numbering starts again each year. The carriage return separates the two lines of
  // the message.
  EXPECT_EQ(r2.Messaggio, "Trovato DDT n° \"0001\" collegato al cli. \"C00001\":\rprocedere con l'integrazione?");
  EXPECT_EQ(r2.IdDDT, 2);
  EXPECT_EQ(r2.IdOrdine, 0);
  EXPECT_EQ(Articoli(r2.Articoli), "ART002[]=10/4 KEPO-1234A[]=3/0 ");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), 2) << "nothing is created when a note is offered";

  // The user declines: a new note.
  auto crea = CreaDDT("orc00002");
  auto r3 = TAgentFastDDT().InputDocCreaDDT(crea);
  ASSERT_EQ(r3.Status, "1") << r3.Messaggio;
  // The offer drew no id, so the new note follows directly after 2; its document number likewise
  // goes from 0001 to 0002.
  EXPECT_EQ(r3.IdDDT, 3);
  EXPECT_EQ(Articoli(r3.Articoli), "ART002[]=10/4 KEPO-1234A[]=3/0 ");
  EXPECT_EQ(Valore("SELECT NDOCUMENTO FROM DDT WHERE ID=3"), "0002");
}

// The customer's technical notes give its notes another type: today's note
// is found with the type it was created with, and the next order joins it.
TEST_F(FastDDTInputDocTest, TaggedCustomerIsOfferedTodaysNote) {
  // The tag gives the customer's notes type DDTCV while the line's default is DDT. A search for
  // today's note by the line's default type would miss it and create a second one.
  Esegui("UPDATE CLIENTI SET NOTETECNICHE='<TIPODOCUMENTO=DDTCV>' WHERE CODICE='C00001'");
  auto primo = InputDoc("ORC00001");
  auto r1 = TAgentFastDDT().InputDoc(primo);
  ASSERT_EQ(r1.Status, "1") << r1.Messaggio;
  ASSERT_EQ(r1.IdDDT, 2);
  // Makes sure the tag took effect; otherwise the offer below would prove nothing about differing
  // types.
  EXPECT_EQ(Valore("SELECT TIPODOCUMENTO FROM DDT WHERE ID=2"), "DDTCV");

  auto secondo = InputDoc("ORC00002");
  auto r2 = TAgentFastDDT().InputDoc(secondo);
  EXPECT_EQ(r2.Status, "2") << r2.Messaggio;
  EXPECT_EQ(r2.IdDDT, 2);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), 2) << "no second note of the day";

  // The note's type is no condition for scanning into it.
  TFastDDTInputArticoloRequest scan;
  // One scan of KEPO-1234A against the offered note. The order has 3 of them and none scanned, so
  // the delivered quantity of its commitment row, id 6, goes from 0 to 1.
  scan.UtenteId = 1, scan.Ditta = "DEMO", scan.SerDoc = "ORC00002", scan.Barcode = "KEPO-1234A", scan.IdDDT = 2;
  auto r3 = TAgentFastDDT().InputArticolo(scan);
  EXPECT_EQ(r3.Status, "1") << r3.Messaggio;
  EXPECT_EQ(Valore("SELECT CAST(QUANTITAEVASA AS INTEGER) FROM MOVORD WHERE ID=6"), "1");
}

// Two terminals open orders of one customer at the same moment: the second
// waits for the first to commit the note it creates, then is offered it.
TEST_F(FastDDTInputDocTest, SimultaneousOpeningsOfOneCustomerMakeOneNote) {
  // Written by the second thread and read by the test only after the join, so it needs no lock. It
  // is declared outside the callback because it must outlive it.
  TFastDDTInputDocResponse secondaRisposta;
  std::thread secondo;
  // The first terminal has created its note and not yet committed when the
  // second one starts.
  TAgentFastDDT primo([&] {
    // Started here but not joined here: the second opening waits for the first to commit, and the
    // first cannot commit until the callback returns, so a join at this point would block both.
    secondo = std::thread([&] {
      auto r = InputDoc("ORC00002");
      secondaRisposta = TAgentFastDDT().InputDoc(r);
    });
    // Gives the second terminal time to reach its wait while the first note is still uncommitted.
    // If it started later than that, it would simply find a committed note, and the test would
    // pass without having tried the overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  auto r = InputDoc("ORC00001");
  auto primaRisposta = primo.InputDoc(r);
  // Shows that the callback ran. If no note had been created the thread would never have started,
  // and join would throw on it.
  ASSERT_TRUE(secondo.joinable());
  secondo.join();
  EXPECT_EQ(primaRisposta.Status, "1") << primaRisposta.Messaggio;
  EXPECT_EQ(primaRisposta.IdDDT, 2);
  EXPECT_EQ(secondaRisposta.Status, "2") << secondaRisposta.Messaggio;
  EXPECT_EQ(secondaRisposta.Messaggio,
            "Trovato DDT n° \"0001\" collegato al cli. \"C00001\":\rprocedere con l'integrazione?");
  EXPECT_EQ(secondaRisposta.IdDDT, 2);
  // Counts by today's date, which leaves out the demo's note of an earlier year.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT WHERE DATADOCUMENTO=CURRENT_DATE"), 1);
}

TEST_F(FastDDTInputDocTest, NoteOfAnotherDayIsNotOffered) {
  auto primo = InputDoc("ORC00001");
  ASSERT_EQ(TAgentFastDDT().InputDoc(primo).Status, "1");
  // Moves the note just made to yesterday and leaves the rest of it as it was, so the date alone
  // decides that it is not offered.
  Esegui("UPDATE DDT SET DATADOCUMENTO=CURRENT_DATE-1 WHERE ID=2");
  auto secondo = InputDoc("ORC00002");
  auto r = TAgentFastDDT().InputDoc(secondo);
  EXPECT_EQ(r.Status, "1") << r.Messaggio;
  // A new id together with status 1 means a second note was made without asking.
  EXPECT_EQ(r.IdDDT, 3);
}

TEST_F(FastDDTInputDocTest, UnloadedNoteIsNotOffered) {
  auto primo = InputDoc("ORC00001");
  ASSERT_EQ(TAgentFastDDT().InputDoc(primo).Status, "1");
  // The note keeps today's date and its customer; being unloaded is enough to take it out of the
  // offer.
  Esegui("UPDATE DDT SET SCARICATO=1 WHERE ID=2");
  auto secondo = InputDoc("ORC00002");
  EXPECT_EQ(TAgentFastDDT().InputDoc(secondo).IdDDT, 3);
}

TEST_F(FastDDTInputDocTest, CreaDDTRefusesAnUnknownOrderAndWritesNothing) {
  auto crea = CreaDDT("ORC99999");
  auto r = TAgentFastDDT().InputDocCreaDDT(crea);
  EXPECT_EQ(r.Status, "-1");
  EXPECT_EQ(r.Messaggio, "Il barcode scansionato non appartiene ad un ordine");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), 1);
}

// --- the new head's columns ------------------------------------------------------

struct TestataCase {
  const char* name;
  const char* preparazione;
  const char* serDoc;
  const char* testata;  // FastDDTDiProva::Testata of the new note (id 2)
};
// Keeps failure output to the case's name; the long expected dump would otherwise be hard to tell
// apart from raw bytes.
void PrintTo(const TestataCase& c, std::ostream* os) { *os << c.name; }

// Whole heads are compared, so a value that lands in a wrong column or is filled by mistake shows
// up too. ID, NDOCUMENTO and SERDOC are the same throughout because each case creates the first
// new note of its database. Worked values: costs of 10.125 lie halfway between 10.12 and 10.13 and
// become 10.12, whose last digit is even; the tag ASPETTOBENI=BA is stored as BANCALE; delivery
// notes are stored in upper case with ´ for the apostrophe, while the departure place keeps its
// case.
const TestataCase kTestate[] = {
    // Own carrier and port, goods appearance and delivery notes from the
    // customer's tags; transport data of the order; port F has no automatic
    // costs.
    {"CustomerWithTags", "", "ORC00001",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=C00001|"
     "RAGSOCDEST=Ferramenta Rossi S.r.l. - Magazzino|INDIRIZZODEST=Via dell'Industria 14|CAPDEST=40132|"
     "CITTADEST=Bologna|PROVINCIADEST=BO|NAZIONEDEST=Italia|CAUSALETRASPORTO=VENDITA|"
     "DATAINIZIOTRASP=2025-03-12|ORAINIZIOTRASP=08:30|TRASPORTOACURA=VETTORE|VETTORE=V01|PORTO=F|PESO=18.5|"
     "COLLI=2|ASPETTOBENI=SCATOLE|SPESETRASPORTO=12.5|SPESEIMBALLO=null|"
     "NOTE=CONSEGNARE ALL´INGRESSO MERCI, LATO B|LUOGODIPARTENZA=Magazzino di Via Emilia 12|FATTURATO=0|"
     "STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDT|CODICEINTESTATARIOFATT=null|STATOCONTOTERZI=0|"
     "GENERARENOTEESENZIONE=0|CODICEPAGAMENTO=RB30|CODICEBANCA=B01|BANCA=Banca di Bologna - Ag. 3|"
     "CODICEBANCAABI=05387|CODICESPORTELLOCAB=02403|NCONTOCORRENTE=IT60X0542802403000000123456|AGENTE=AG01|"
     "OPERATORE=1|INFO1=null|PROTOCOLLOESAGENZIAENTRATE=null|SERDOC=DT00002"},
    // The invoice holder's payment, bank, agent, carrier, port, exemption
    // (past end date) and tags; the customer's own address; the holder's
    // carrier costs for port A replace the order's.
    {"InvoiceHolder", "", "ORC00003",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=C00002|"
     "RAGSOCDEST=Cantiere Bianchi - Lotto 4|INDIRIZZODEST=Via Po 3|CAPDEST=10123|CITTADEST=Torino|"
     "PROVINCIADEST=TO|NAZIONEDEST=Italia|CAUSALETRASPORTO=VENDITA|DATAINIZIOTRASP=null|ORAINIZIOTRASP=null|"
     "TRASPORTOACURA=DESTINATARIO|VETTORE=V01|PORTO=A|PESO=4.2|COLLI=1|ASPETTOBENI=null|SPESETRASPORTO=15.5|"
     "SPESEIMBALLO=2.5|NOTE=null|LUOGODIPARTENZA=null|FATTURATO=0|STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDT|"
     "CODICEINTESTATARIOFATT=C00003|STATOCONTOTERZI=0|GENERARENOTEESENZIONE=1|CODICEPAGAMENTO=BB60|"
     "CODICEBANCA=B02|BANCA=Banca Subalpina - Sede|CODICEBANCAABI=03069|CODICESPORTELLOCAB=01000|"
     "NCONTOCORRENTE=IT02L0306901000000000123456|AGENTE=AG02|OPERATORE=1|INFO1=null|"
     "PROTOCOLLOESAGENZIAENTRATE=24123456789-000001|SERDOC=DT00002"},
    // An exemption that ends today is not yet over; costs rounded to the
    // even cent; INFO1 of the order when asked for.
    {"ExemptionEndingTodayRoundedCostsInfo1",
     "UPDATE CLIENTI SET DATAFINEESENZIONE=CURRENT_DATE WHERE CODICE='C00003';"
     "UPDATE VETTORI SET IMPORTOSPESE=10.125 WHERE CODICE='V01';"
     "UPDATE TABX SET TESTO='1' WHERE NOME='Info1OrdCSuDDT'",
     "ORC00003",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=C00002|"
     "RAGSOCDEST=Cantiere Bianchi - Lotto 4|INDIRIZZODEST=Via Po 3|CAPDEST=10123|CITTADEST=Torino|"
     "PROVINCIADEST=TO|NAZIONEDEST=Italia|CAUSALETRASPORTO=VENDITA|DATAINIZIOTRASP=null|ORAINIZIOTRASP=null|"
     "TRASPORTOACURA=DESTINATARIO|VETTORE=V01|PORTO=A|PESO=4.2|COLLI=1|ASPETTOBENI=null|SPESETRASPORTO=10.12|"
     "SPESEIMBALLO=2.5|NOTE=null|LUOGODIPARTENZA=null|FATTURATO=0|STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDT|"
     "CODICEINTESTATARIOFATT=C00003|STATOCONTOTERZI=0|GENERARENOTEESENZIONE=0|CODICEPAGAMENTO=BB60|"
     "CODICEBANCA=B02|BANCA=Banca Subalpina - Sede|CODICEBANCAABI=03069|CODICESPORTELLOCAB=01000|"
     "NCONTOCORRENTE=IT02L0306901000000000123456|AGENTE=AG02|OPERATORE=1|INFO1=3|"
     "PROTOCOLLOESAGENZIAENTRATE=null|SERDOC=DT00002"},
    // The type tag changes the note's type and with it the transport reason;
    // no carrier, port, appearance or transport-by of the customer: all four
    // from the order. Accents survive the Windows-1252 columns.
    {"TypeTagAndTransportFromOrder",
     "UPDATE CLIENTI SET VETTOREABITUALE=NULL, PORTO=NULL, NOTETECNICHE="
     "'<TIPODOCUMENTO=DDTCV><NOTECONSEGNA=rif. n° 7, l''ingresso \"B\"><PARTENZA=Deposito n° 2>' "
     "WHERE CODICE='C00001'",
     "ORC00001",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=C00001|"
     "RAGSOCDEST=Ferramenta Rossi S.r.l. - Magazzino|INDIRIZZODEST=Via dell'Industria 14|CAPDEST=40132|"
     "CITTADEST=Bologna|PROVINCIADEST=BO|NAZIONEDEST=Italia|CAUSALETRASPORTO=CONTO VISIONE|"
     "DATAINIZIOTRASP=2025-03-12|ORAINIZIOTRASP=08:30|TRASPORTOACURA=VETTORE|VETTORE=V01|PORTO=F|PESO=18.5|"
     "COLLI=2|ASPETTOBENI=SCATOLE|SPESETRASPORTO=12.5|SPESEIMBALLO=null|NOTE=RIF. N° 7, L´INGRESSO \"B\"|"
     "LUOGODIPARTENZA=Deposito n° 2|FATTURATO=0|STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDTCV|"
     "CODICEINTESTATARIOFATT=null|STATOCONTOTERZI=0|GENERARENOTEESENZIONE=0|CODICEPAGAMENTO=RB30|"
     "CODICEBANCA=B01|BANCA=Banca di Bologna - Ag. 3|CODICEBANCAABI=05387|CODICESPORTELLOCAB=02403|"
     "NCONTOCORRENTE=IT60X0542802403000000123456|AGENTE=AG01|OPERATORE=1|INFO1=null|"
     "PROTOCOLLOESAGENZIAENTRATE=null|SERDOC=DT00002"},
    // The reason tag wins over the type's default; transport data stay off
    // the note when the setting is off; an unclosed tag is ignored.
    {"ReasonTagTransportOffUnclosedTag",
     "UPDATE TABX SET TESTO='0' WHERE NOME='PopolaTraspDDT';"
     "UPDATE CLIENTI SET NOTETECNICHE='<CAUSALETRASPORTO=RESO C/RIPARAZIONE><ASPETTOBENI=BA><PARTENZA=Nord' "
     "WHERE CODICE='C00001'",
     "ORC00001",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=C00001|"
     "RAGSOCDEST=Ferramenta Rossi S.r.l. - Magazzino|INDIRIZZODEST=Via dell'Industria 14|CAPDEST=40132|"
     "CITTADEST=Bologna|PROVINCIADEST=BO|NAZIONEDEST=Italia|CAUSALETRASPORTO=RESO C/RIPARAZIONE|"
     "DATAINIZIOTRASP=null|ORAINIZIOTRASP=null|TRASPORTOACURA=VETTORE|VETTORE=V01|PORTO=F|PESO=null|"
     "COLLI=null|ASPETTOBENI=BANCALE|SPESETRASPORTO=12.5|SPESEIMBALLO=null|NOTE=null|LUOGODIPARTENZA=null|"
     "FATTURATO=0|STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDT|CODICEINTESTATARIOFATT=null|STATOCONTOTERZI=0|"
     "GENERARENOTEESENZIONE=0|CODICEPAGAMENTO=RB30|CODICEBANCA=B01|BANCA=Banca di Bologna - Ag. 3|"
     "CODICEBANCAABI=05387|CODICESPORTELLOCAB=02403|NCONTOCORRENTE=IT60X0542802403000000123456|AGENTE=AG01|"
     "OPERATORE=1|INFO1=null|PROTOCOLLOESAGENZIAENTRATE=null|SERDOC=DT00002"},
    // A customer without any optional value, and one without its row: empty
    // values, not a refusal.
    {"CustomerWithoutOptionalValues",
     "UPDATE ORDC SET CODICECLIENTE='C99999', SPESETRASPORTO=0, PESO=0, COLLI=0, DATAINIZIOTRASP=NULL, "
     "ORAINIZIOTRASP=NULL, TRASPORTOACURA=NULL, VETTORE=NULL, PORTO=NULL, ASPETTOBENI=NULL WHERE ID=1",
     "ORC00001",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=C99999|RAGSOCDEST=null|"
     "INDIRIZZODEST=null|CAPDEST=null|CITTADEST=null|PROVINCIADEST=null|NAZIONEDEST=null|"
     "CAUSALETRASPORTO=VENDITA|DATAINIZIOTRASP=null|ORAINIZIOTRASP=null|TRASPORTOACURA=null|VETTORE=null|"
     "PORTO=null|PESO=null|COLLI=null|ASPETTOBENI=null|SPESETRASPORTO=null|SPESEIMBALLO=null|NOTE=null|"
     "LUOGODIPARTENZA=null|FATTURATO=0|STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDT|CODICEINTESTATARIOFATT=null|"
     "STATOCONTOTERZI=0|GENERARENOTEESENZIONE=0|CODICEPAGAMENTO=null|CODICEBANCA=null|BANCA=null|"
     "CODICEBANCAABI=null|CODICESPORTELLOCAB=null|NCONTOCORRENTE=null|AGENTE=null|OPERATORE=1|INFO1=null|"
     "PROTOCOLLOESAGENZIAENTRATE=null|SERDOC=DT00002"},
    {"CustomerWithoutRow", "UPDATE ORDC SET CODICECLIENTE='NESSUNO' WHERE ID=3", "ORC00003",
     "ID=2|LINEA=DT|DATADOCUMENTO=today|NDOCUMENTO=0001|CODICECLIENTE=NESSUNO|RAGSOCDEST=null|"
     "INDIRIZZODEST=null|CAPDEST=null|CITTADEST=null|PROVINCIADEST=null|NAZIONEDEST=null|"
     "CAUSALETRASPORTO=VENDITA|DATAINIZIOTRASP=null|ORAINIZIOTRASP=null|TRASPORTOACURA=null|VETTORE=null|"
     "PORTO=null|PESO=4.2|COLLI=1|ASPETTOBENI=null|SPESETRASPORTO=8|SPESEIMBALLO=2.5|NOTE=null|"
     "LUOGODIPARTENZA=null|FATTURATO=0|STAMPATO=0|SCARICATO=0|TIPODOCUMENTO=DDT|CODICEINTESTATARIOFATT=null|"
     "STATOCONTOTERZI=0|GENERARENOTEESENZIONE=0|CODICEPAGAMENTO=null|CODICEBANCA=null|BANCA=null|"
     "CODICEBANCAABI=null|CODICESPORTELLOCAB=null|NCONTOCORRENTE=null|AGENTE=null|OPERATORE=1|INFO1=null|"
     "PROTOCOLLOESAGENZIAENTRATE=null|SERDOC=DT00002"},
};

// A fixture of its own, because a parameterised test is tied to one parameter type and this table
// has another than the checks above.
class FastDDTTestataTest : public FastDDTInputDocTest, public ::testing::WithParamInterface<TestataCase> {};

TEST_P(FastDDTTestataTest, Columns) {
  const TestataCase& c = GetParam();
  Esegui(c.preparazione);
  // Asks for a new note outright, so the case does not depend on the search for an open one.
  auto request = CreaDDT(c.serDoc);
  auto r = TAgentFastDDT().InputDocCreaDDT(request);
  // Stops here with the agent's message; comparing the dump of a note that does not exist would
  // only hide the reason.
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  ASSERT_EQ(r.IdDDT, 2);
  EXPECT_EQ(Testata(2), c.testata);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTTestataTest, ::testing::ValuesIn(kTestate),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastDDTInputDocTest, SerDocKeepsIdsLongerThanFiveDigits) {
  // The next id is then 123456. Five digits are the least width of the SERDOC's number, not a
  // limit: a longer id is kept whole, giving DT123456, where a cut could make two notes collide.
  Esegui("SET GENERATOR IDDDTCOUNTER TO 123455");
  auto request = CreaDDT("ORC00001");
  auto r = TAgentFastDDT().InputDocCreaDDT(request);
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(Valore("SELECT SERDOC FROM DDT WHERE ID=123456"), "DT123456");
}

// The demo orders of the fast delivery note, as a person tries them.
TEST_F(FastDDTInputDocTest, DemoOrders) {
  // Three orders in one database: the two deliverable ones go to different lines, DTS and DTD, so
  // each starts its own numbering. The lower-case code is found as in a real scan.
  auto showroom = InputDoc("ors00101");
  auto r1 = TAgentFastDDT().InputDoc(showroom);
  ASSERT_EQ(r1.Status, "1") << r1.Messaggio;
  EXPECT_EQ(Articoli(r1.Articoli), "TRM-101[]=12/0 TRM-103[]=5/0 ");
  // In SQL, || gives NULL as soon as one operand is NULL, so the expected text can come out only
  // when all seven columns are filled. The id is taken from the answer, not assumed.
  EXPECT_EQ(Valore("SELECT LINEA || ' ' || NDOCUMENTO || ' ' || TIPODOCUMENTO || ' ' || CAUSALETRASPORTO || ' ' || "
                   "NOTE || ' ' || TRASPORTOACURA || ' ' || PORTO FROM DDT WHERE ID=" + std::to_string(r1.IdDDT)),
            "DTS 000001/S DDTS RESO C/LAVORAZIONE CITOFONARE ALL´UFFICIO N° 3 MITTENTE F");

  auto ingrosso = InputDoc("ORG00102");
  auto r2 = TAgentFastDDT().InputDoc(ingrosso);
  ASSERT_EQ(r2.Status, "1") << r2.Messaggio;
  // The cast drops the decimals, so the costs read 20 however many places the column has.
  EXPECT_EQ(Valore("SELECT LINEA || ' ' || NDOCUMENTO || ' ' || TIPODOCUMENTO || ' ' || CAUSALETRASPORTO || ' ' || "
                   "ASPETTOBENI || ' ' || CAST(SPESETRASPORTO AS INTEGER) FROM DDT WHERE ID=" + std::to_string(r2.IdDDT)),
            "DTD 0001 DDTDR RIPARAZIONE BANCALE 20");

  // An order with nothing left to deliver is refused even though it exists and can be read.
  auto evaso = InputDoc("ORC00103");
  auto r3 = TAgentFastDDT().InputDoc(evaso);
  EXPECT_EQ(r3.Status, "-1");
  EXPECT_EQ(r3.Messaggio, "L'ordine non ha merce da evadere");
}

// --- failures ---------------------------------------------------------------------

// The header insert fails (its SERDOC is taken): nothing is written, and the
// id and the line's numbering generator stay consumed.
TEST_F(FastDDTInputDocTest, FailedHeaderInsertKeepsGeneratorValuesConsumed) {
  // Row 900 takes the SERDOC that line DTG and the next id, 2, will produce. Its own line is XX,
  // so it collides on the SERDOC but plays no part in the numbering of DTG.
  Esegui("UPDATE LINEE SET LINEADESTINAZIONE='DTG' WHERE NOME='ORC';"
         "INSERT INTO DDT (ID, SERDOC, LINEA) VALUES (900, 'DTG00002', 'XX')");
  auto request = InputDoc("ORC00001");
  auto r = TAgentFastDDT().InputDoc(request);
  EXPECT_EQ(r.Status, "-1");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest to the database's text, where the next check looks for the name DDT_SERDOC.
  EXPECT_EQ(r.Messaggio.rfind("Fallita creazione DDT:\r", 0), 0u) << r.Messaggio;
  EXPECT_NE(r.Messaggio.find("DDT_SERDOC"), std::string::npos) << "the database's own text follows";
  // The demo's note and row 900; the failed head left nothing behind.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), 2);
  // Generators work outside transactions, so the rollback undoes the insert but not the id 2 or
  // the number 1 already drawn.
  EXPECT_EQ(Valore("SELECT GEN_ID(IDDDTCOUNTER,0) FROM RDB$DATABASE"), "2");
  EXPECT_EQ(Valore("SELECT GEN_ID(NUMDDTG,0) FROM RDB$DATABASE"), "1");

  // The same order succeeds the second time because the id has moved on: 3 gives DTG00003, which
  // is free. The number is 000002/G, since 1 was spent on the failed attempt, so a gap in the
  // numbers is expected here.
  auto again = InputDoc("ORC00001");
  auto r2 = TAgentFastDDT().InputDoc(again);
  ASSERT_EQ(r2.Status, "1") << r2.Messaggio;
  EXPECT_EQ(r2.IdDDT, 3);
  EXPECT_EQ(Valore("SELECT NDOCUMENTO FROM DDT WHERE ID=3"), "000002/G");
}

TEST_F(FastDDTInputDocTest, PreviousNumberThatIsNotANumberFails) {
  // The row is dated today and sits on line DT, so it supplies the last number, but it names no
  // customer and is therefore not offered as an open note. Its 00A1 cannot be counted up.
  Esegui("INSERT INTO DDT (ID, SERDOC, LINEA, DATADOCUMENTO, NDOCUMENTO) VALUES (900, 'X1', 'DT', CURRENT_DATE, "
         "'00A1')");
  auto request = InputDoc("ORC00001");
  auto r = TAgentFastDDT().InputDoc(request);
  EXPECT_EQ(r.Status, "-1");
  // Only the presence of a message is required, not its wording.
  EXPECT_FALSE(r.Messaggio.empty());
  // The demo's note and the row inserted above; no note was added.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), 2);
}

}  // namespace
}  // namespace corvan
