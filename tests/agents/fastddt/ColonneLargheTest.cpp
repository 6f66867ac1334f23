// A company database whose article codes are wider than the demo's: ANAMAG's
// CODICE of 40 characters and ESTENSIONE of 20, and the article columns of
// RIGHEDDT, PROGMAG, LOGINVENTARIO and MOVMAG alike. The inventory finds articles whose code and extension only fit there,
// and a delivery-note row stores such a code whole.

#include <gtest/gtest.h>

#include <string>

#include "FastDDTDiProva.h"
#include "agents/fastddt/RigheDDT.h"
#include "agents/inventory/TAgentInventario.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/operazione/Operazione.h"

namespace corvan {
namespace {

using test::FastDDTDiProva;

// 35 characters: wider than the demo's 30, within the widened 40.
const std::string kCodiceLungo = "ARTICOLO-CON-CODICE-MOLTO-LUNGO-035";
// 15 characters: wider than the demo's 10, within the widened 20.
const std::string kEstensioneLunga = "ESTENSIONE-0015";

class ColonneLargheTest : public ::testing::Test, public FastDDTDiProva {
 protected:
  void SetUp() override {
    ASSERT_EQ(kCodiceLungo.size(), 35u);
    ASSERT_EQ(kEstensioneLunga.size(), 15u);
    // The indexes on expressions are made again over the wider columns.
    Esegui("DROP INDEX ANAMAG_UNICO;"
           "DROP INDEX ANAMAG_CODICE_ESTENSIONE;"
           "ALTER TABLE ANAMAG ALTER CODICE TYPE VARCHAR(40);"
           "ALTER TABLE ANAMAG ALTER ESTENSIONE TYPE VARCHAR(20);"
           "CREATE UNIQUE INDEX ANAMAG_UNICO ON ANAMAG COMPUTED BY (CODICE || ASCII_CHAR(1) || COALESCE(ESTENSIONE, ''));"
           "CREATE INDEX ANAMAG_CODICE_ESTENSIONE ON ANAMAG COMPUTED BY (CODICE || ESTENSIONE);"
           "ALTER TABLE RIGHEDDT ALTER CODICEARTICOLO TYPE VARCHAR(40);"
           // The tables the article information reads, widened alike.
           "DROP INDEX PROGMAG_UNICO;"
           "ALTER TABLE PROGMAG ALTER CODICE TYPE VARCHAR(40);"
           "ALTER TABLE PROGMAG ALTER ESTENSIONE TYPE VARCHAR(20);"
           "CREATE UNIQUE INDEX PROGMAG_UNICO ON PROGMAG COMPUTED BY (MAGAZZINO || ASCII_CHAR(1) || IDAPERTURA || "
           "ASCII_CHAR(1) || CODICE || ASCII_CHAR(1) || COALESCE(ESTENSIONE, ''));"
           "ALTER TABLE LOGINVENTARIO ALTER CODICEARTICOLO TYPE VARCHAR(40);"
           "ALTER TABLE LOGINVENTARIO ALTER ESTENSIONECODICE TYPE VARCHAR(20);"
           "ALTER TABLE MOVMAG ALTER CODICEARTICOLO TYPE VARCHAR(40);"
           "ALTER TABLE MOVMAG ALTER ESTENSIONECODICEART TYPE VARCHAR(20)");
    for (const char* estensione : {"NULL", "'ESTENSIONE-0015'"})
      Esegui("INSERT INTO ANAMAG (CODICE, ESTENSIONE, DESCRIZIONE1, UDM, STATUS) VALUES ('" + kCodiceLungo + "', " +
             estensione + ", 'Articolo dal codice lungo', 'PZ', 0)");
  }

  static TInventarioScansioneBarcodeResponse Scansione(const std::string& barcode) {
    TInventarioScansioneBarcodeRequest r{};
    r.UtenteId = 1;
    r.Ditta = "DEMO";
    r.Barcode = barcode;
    return TAgentInventario().ScansioneBarcode(r);
  }
};

struct ScansioneCase {
  const char* name;
  std::string barcode;
  std::string estensione;  // of the article found exactly
};
void PrintTo(const ScansioneCase& c, std::ostream* os) { *os << c.name; }

TEST_F(ColonneLargheTest, InventoryFindsWideCodesExactly) {
  const ScansioneCase casi[] = {
      {"CodePlusExtension", kCodiceLungo + kEstensioneLunga, kEstensioneLunga},
      {"CodeWithoutExtension", kCodiceLungo, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.name);
    auto reply = Scansione(c.barcode);
    ASSERT_EQ(reply.Status, "0") << reply.Messaggio;
    ASSERT_TRUE(reply.Articolo);
    EXPECT_EQ(reply.Articolo->Codice, kCodiceLungo);
    EXPECT_EQ(reply.Articolo->Estensione, c.estensione);
    ASSERT_TRUE(reply.InfoSuppl);
    EXPECT_EQ(reply.InfoSuppl->Descrizione1, "Articolo dal codice lungo");
  }
  // Beyond the widened columns nothing can match: refused, not a database error.
  auto troppoLungo = Scansione(std::string(41, 'X'));
  EXPECT_EQ(troppoLungo.Status, "-1");
  EXPECT_EQ(troppoLungo.Messaggio.rfind("Il barcode \"XXXX", 0), 0u) << troppoLungo.Messaggio;
}

TEST_F(ColonneLargheTest, DeliveryNoteRowStoresTheWholeCode) {
  Esegui("UPDATE TABX SET TESTO='1' WHERE NOME='EscludiRifOrdInDDTFT';"
         "UPDATE LINEE SET ABILITARIFVSORDINE=0 WHERE NOME='ORC';"
         "INSERT INTO DDT (ID, SERDOC, LINEA, TIPODOCUMENTO, CODICECLIENTE, DATADOCUMENTO, NDOCUMENTO) "
         "VALUES (50, 'DT00050', 'DT', 'DDT', 'C00001', CURRENT_DATE, '0050')");
  Operazione sessione;
  TRequest request;
  request.UtenteId = 1;
  request.Ditta = "DEMO";
  auto r = sessione.Esegui<TResponse>(TAgentFastDDT::Apertura(Fine::Commit, true), request, [&](TResponse&) {
    RigheDDT righe(sessione, RiferimentiRigheDDT{50, 1, "OC"});
    righe.PosizionaRigaArticolo(2, 2, kCodiceLungo);
  });
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(Valore("SELECT CODICEARTICOLO || '|' || CHAR_LENGTH(CODICEARTICOLO) || '|' || "
                   "CAST(QUANTITAINCIFRE AS INTEGER) || '|' || RIFMOVORD FROM RIGHEDDT WHERE CODICEDOCUMENTO = 50"),
            kCodiceLungo + "|35|2|2");
}

}  // namespace
}  // namespace corvan
