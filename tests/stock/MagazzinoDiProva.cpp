/*
 * Fills a company database with a small warehouse and reads its stock progressives back. The
 * constructor lays down periods, causals and settings, on which the rows added later rely. Inserts
 * with parameters share one helper that commits each in its own transaction, so an attachment
 * opened afterwards sees them. Reads share one query, run either on a fresh attachment or inside
 * the caller's transaction. Movements, order lines and settings take their IDs from counters kept
 * in the object, while PROGMAG rows get theirs from the caller.
 */
#include "stock/MagazzinoDiProva.h"

#include <functional>

#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan::test {
namespace {

// Runs one statement with parameters in a transaction of its own, committed.
void Esegui(Database& db, const std::string& sql, const std::function<void(Statement&)>& parametri) {
  Transaction t(db);
  t.Start();
  {
    // The inner block destroys the statement before the commit, while its transaction is still
    // open. An exception from the binding or from Execute skips the commit.
    Statement s(db, t, sql);
    parametri(s);
    s.Execute();
  }
  t.Commit();
}

// Only a missing value becomes NULL; an empty string that is present is bound as a string.
void TestoONull(Statement& s, const char* nome, const std::optional<std::string>& valore) {
  if (valore)
    s.SetString(nome, *valore);
  else
    s.SetNull(nome);
}

// The flags of a stock reason; a row names only those that are not 0.
struct Causale {
  // The code points at a string literal, so it needs no owner. Designated initializers must follow
  // the order of these fields, so moving one can break the table below.
  const char* codice;
  int presente = 0, acquistata = 0, venduta = 0, altriCarichi = 0, altriScarichi = 0, precaricata = 0,
      prescaricata = 0, difettosa = 0;
  int nessunaOperazione = 0, ultimaVendita = 0, ultimoAcquisto = 0, ultimoPrezzoAcquisto = 0, prezzoMedio = 0;
};

// The sign sits in the causal, not in the movement: a VEN of 4 is stored with quantity 4, and -1
// makes it an unload. NOP keeps a multiplier of 1 and the average-price flag beside
// nessunaOperazione, so a calculation that overlooked that flag would show a changed quantity.
constexpr Causale kCausali[] = {
    {.codice = "APE", .presente = 1},
    {.codice = "CHI", .presente = -1},
    {.codice = "ACQ", .presente = 1, .acquistata = 1, .ultimoAcquisto = 1, .ultimoPrezzoAcquisto = 1, .prezzoMedio = 1},
    {.codice = "VEN", .presente = -1, .venduta = 1, .ultimaVendita = 1, .prezzoMedio = 1},
    {.codice = "RET", .presente = 1, .altriCarichi = 1},
    {.codice = "RDEC", .presente = -1, .altriScarichi = 1},
    {.codice = "PCA", .precaricata = 1},
    {.codice = "PSV", .prescaricata = 1},
    {.codice = "DIF", .presente = -1, .difettosa = 1},
    {.codice = "NOP", .presente = 1, .nessunaOperazione = 1, .prezzoMedio = 1},
};

// The extension is read but not filtered on, so one article can give several rows. With no match
// the result is an empty vector.
std::vector<RigaProgMag> LeggiRighe(Database& db, Transaction& t, const std::string& codice, int apertura,
                                    int magazzino) {
  Statement s(db, t,
              "SELECT ID, MAGAZZINO, IDAPERTURA, CODICE, ESTENSIONE, QUANTITAPRESENTE, QUANTITADIFETT, "
              "GIACENZAINIZIALEDIF, ORDINICLI, PREZZOMEDIO, PREZZOMEDIOPONDERATO, ULTIMADATAACQUISTO, "
              "ULTIMADATAVENDITA, STATUSNEGATIVITA, UBICAZIONE FROM PROGMAG "
              "WHERE MAGAZZINO = :MAGAZZINO AND IDAPERTURA = :IDAPERTURA AND CODICE = :CODICE ORDER BY ID");
  s.SetInt32("MAGAZZINO", magazzino);
  s.SetInt32("IDAPERTURA", apertura);
  s.SetString("CODICE", codice);
  std::vector<RigaProgMag> righe;
  // These two keep NULL apart from an empty text or a zero date, which a test may need to tell
  // apart.
  auto testo = [&](const char* c) { return s.IsNull(c) ? std::nullopt : std::optional<std::string>(s.AsString(c)); };
  auto data = [&](const char* c) { return s.IsNull(c) ? std::nullopt : std::optional<Date>(s.AsDate(c)); };
  // Execute already stands on the first row, so Fetch comes only after a row has been copied; an
  // empty result ends at the first Eof.
  for (s.Execute(); !s.Eof(); s.Fetch()) {
    RigaProgMag r;
    r.id = s.AsInteger("ID");
    r.magazzino = s.AsInteger("MAGAZZINO");
    r.apertura = s.AsInteger("IDAPERTURA");
    r.codice = s.AsString("CODICE");
    r.estensione = testo("ESTENSIONE");
    r.quantitaPresente = s.AsDouble("QUANTITAPRESENTE");
    r.quantitaDifettosi = s.AsDouble("QUANTITADIFETT");
    r.giacenzaInizialeDifettosi = s.AsDouble("GIACENZAINIZIALEDIF");
    r.ordiniCli = s.AsDouble("ORDINICLI");
    r.prezzoMedio = s.AsDouble("PREZZOMEDIO");
    r.prezzoMedioPonderato = s.AsDouble("PREZZOMEDIOPONDERATO");
    r.ultimaDataAcquisto = data("ULTIMADATAACQUISTO");
    r.ultimaDataVendita = data("ULTIMADATAVENDITA");
    r.statusNegativita = s.AsInteger("STATUSNEGATIVITA");
    r.ubicazione = testo("UBICAZIONE");
    righe.push_back(r);
  }
  return righe;
}

}  // namespace

// db_ is opened from demo_, so demo_ must stay declared before it in the class: it is then built
// first and destroyed last. The later of the two periods, 2, is the one Righe reads by default.
MagazzinoDiProva::MagazzinoDiProva() : demo_(false), db_(demo_.OpenCompany()) {
  Apertura(1, 1, Giorno(2024, 1, 1));
  Apertura(1, 2, Giorno(2025, 1, 1));
  for (const Causale& c : kCausali) {
    Esegui(db_,
           "INSERT INTO CAUMAG1 (CODICE, MOVIMENTAQPRESENTE, MOVIMENTAQACQUISTATA, MOVIMENTAQVENDUTA, "
           "MOVIMENTAQALTRICARICHI, MOVIMENTAQALTRISCARICHI, MOVIMENTAQPRECARICATA, MOVIMENTAQPRESCARICATA, "
           "MOVIMENTAQDIFETTOSA, NESSUNAOPERAZIONE, AGGIORNADATAULTIMAVEND, AGGIORNADATAULTIMOACQ, "
           "AGGIORNAULTIMOPACQ, AGGIORNAPREZZOMEDIO) VALUES (:C, :P, :A, :V, :AC, :AS, :PC, :PS, :D, :N, :UV, "
           ":UA, :UP, :PM)",
           [&](Statement& s) {
             s.SetString("C", c.codice);
             s.SetInt32("P", c.presente);
             s.SetInt32("A", c.acquistata);
             s.SetInt32("V", c.venduta);
             s.SetInt32("AC", c.altriCarichi);
             s.SetInt32("AS", c.altriScarichi);
             s.SetInt32("PC", c.precaricata);
             s.SetInt32("PS", c.prescaricata);
             s.SetInt32("D", c.difettosa);
             s.SetInt32("N", c.nessunaOperazione);
             s.SetInt32("UV", c.ultimaVendita);
             s.SetInt32("UA", c.ultimoAcquisto);
             s.SetInt32("UP", c.ultimoPrezzoAcquisto);
             s.SetInt32("PM", c.prezzoMedio);
           });
  }
  Exec(db_, "INSERT INTO CAUORD (CODICE, INCORDFORCONQORD, INCORDCLICONQORD) VALUES ('OC', 0, 1)");
  Exec(db_, "INSERT INTO CAUORD (CODICE, INCORDFORCONQORD, INCORDCLICONQORD) VALUES ('OF', 1, 0)");
  // These four settings use up TABX codes 1 to 4, so the first one a test sets gets 5.
  Impostazione("CausaleApertura", "APE");
  Impostazione("CausaleChiusura", "CHI");
  Impostazione("MetodoCalcoloPrezzoMedio", "0");
  Impostazione("CriteriCalcoloPrMedPonderato", "0");
}

void MagazzinoDiProva::Impostazione(const std::string& nome, const std::string& testo) {
  // Deleting first leaves one row per name. The code is not reused: setting CausaleApertura again
  // stores it under a new number. Delete and insert commit separately, so another attachment can
  // briefly find no such setting.
  RimuoviImpostazione(nome);
  Esegui(db_, "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (:CODICE, :NOME, :TESTO, NULL)",
         [&](Statement& s) {
           s.SetInt32("CODICE", prossimaImpostazione_++);
           s.SetString("NOME", nome);
           s.SetString("TESTO", testo);
         });
}

// A name that is not stored deletes nothing, which lets Impostazione call this for new settings
// too. The user column is not looked at, so a row of that name goes whatever its UTENTE.
void MagazzinoDiProva::RimuoviImpostazione(const std::string& nome) {
  Esegui(db_, "DELETE FROM TABX WHERE NOME = :NOME", [&](Statement& s) { s.SetString("NOME", nome); });
}

void MagazzinoDiProva::Apertura(int magazzino, int idApertura, const Date& data) {
  Esegui(db_, "INSERT INTO APERTUREMAG (MAGAZZINO, IDAPERTURA, DATAAPERTURA) VALUES (:M, :ID, :D)",
         [&](Statement& s) {
           s.SetInt32("M", magazzino);
           s.SetInt32("ID", idApertura);
           s.SetDate("D", data);
         });
}

// Inserts into MOVMAG alone and computes no progressive; that is left to the code under test. IDs
// follow the order of the calls, starting from 1.
void MagazzinoDiProva::Aggiungi(const Movimento& m) {
  Esegui(db_,
         "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, ESTENSIONECODICEART, QUANTITA, PREZZO, "
         "RIFDATADOC, RIFNRIGADOC) VALUES (:ID, :M, :C, :D, :A, :E, :Q, :P, :RD, :RR)",
         [&](Statement& s) {
           s.SetInt32("ID", prossimoMovimento_++);
           s.SetInt32("M", m.magazzino);
           s.SetString("C", m.causale);
           s.SetDate("D", m.data);
           s.SetString("A", m.codice);
           TestoONull(s, "E", m.estensione);
           s.SetDouble("Q", m.quantita);
           s.SetDouble("P", m.prezzo);
           // Unlike the extension, the date goes to SetDate without a check here, even when zero.
           // An unset row number is stored as 0.
           s.SetDate("RD", m.rifDataDoc);
           s.SetInt32("RR", m.rifRigaDoc);
         });
}

// Ordered, fulfilled and cancelled quantities are stored as given, with no remainder worked out or
// checked. The IDs have their own counter, independent of the movements'.
void MagazzinoDiProva::Aggiungi(const RigaOrdine& r) {
  Esegui(db_,
         "INSERT INTO MOVORD (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, ESTENSIONECODICEART, QUANTITAORDINATA, "
         "QUANTITAEVASA, QUANTITAANNULLATA, NOECOMMERCE) VALUES (:ID, :M, :C, :D, :A, :E, :O, :EV, :AN, :NE)",
         [&](Statement& s) {
           s.SetInt32("ID", prossimoOrdine_++);
           s.SetInt32("M", r.magazzino);
           s.SetString("C", r.causale);
           s.SetDate("D", r.data);
           s.SetString("A", r.codice);
           TestoONull(s, "E", r.estensione);
           s.SetDouble("O", r.ordinata);
           s.SetDouble("EV", r.evasa);
           s.SetDouble("AN", r.annullata);
           s.SetInt32("NE", r.noEcommerce);
         });
}

// The ID does not come from IDPROGMAGCOUNTER, so pick one that cannot collide with those the
// generator hands out. Columns not named in the insert keep the table's defaults.
void MagazzinoDiProva::Progressivo(int id, int apertura, const std::string& codice,
                                   const std::optional<std::string>& estensione, double quantitaPresente,
                                   double giacenzaInizialeDifettosi, const std::optional<std::string>& ubicazione,
                                   int magazzino) {
  Esegui(db_,
         "INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, ESTENSIONE, QUANTITAPRESENTE, "
         "GIACENZAINIZIALEDIF, UBICAZIONE) VALUES (:ID, :M, :AP, :C, :E, :Q, :G, :U)",
         [&](Statement& s) {
           s.SetInt32("ID", id);
           s.SetInt32("M", magazzino);
           s.SetInt32("AP", apertura);
           s.SetString("C", codice);
           TestoONull(s, "E", estensione);
           s.SetDouble("Q", quantitaPresente);
           s.SetDouble("G", giacenzaInizialeDifettosi);
           TestoONull(s, "U", ubicazione);
         });
}

// The transaction starts after the attachment is opened and sees what was committed by then. The
// rows are copies, so they outlive both.
std::vector<RigaProgMag> MagazzinoDiProva::Righe(const std::string& codice, int apertura, int magazzino) {
  Database altra = demo_.OpenCompany();
  Transaction t(altra);
  t.Start();
  auto righe = LeggiRighe(altra, t, codice, apertura, magazzino);
  t.Commit();
  return righe;
}

// The attachment is taken from the transaction, not from db_, because a transaction works only on
// its own attachment. It is left open for the caller to end.
std::vector<RigaProgMag> MagazzinoDiProva::Righe(Transaction& transazione, const std::string& codice, int apertura,
                                                 int magazzino) {
  return LeggiRighe(transazione.GetDatabase(), transazione, codice, apertura, magazzino);
}

// A step of 0 reads the generator without advancing it. Firebird generators ignore rollback, so
// IDs drawn by an undone transaction still count: 7 before and 9 after means two were drawn, even
// if no row was kept.
long long MagazzinoDiProva::UltimoIdProgMag() {
  return std::stoll(QueryText(db_, "SELECT GEN_ID(IDPROGMAGCOUNTER, 0) FROM RDB$DATABASE"));
}

}  // namespace corvan::test
