/*
 * Serves a terminal's goods-receipt check: one call opens a delivery note by its ID and reports
 * its progress, the other takes a scanned code through a chain of checks and, on the second scan
 * of a pair, writes the log row that confirms the article. Between steps the note travels as line,
 * date and number, which select both its rows and its log entries. No scan state stays here
 * between requests: the terminal sends back the first scan's article and its own running count.
 * The checks run in separate transactions; only the last recount and the insert share one, under a
 * process-wide lock.
 */
#include "agents/checkcarico/TCheckCarico.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "base/BloccoPerChiave.h"
#include "base/Date.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/DateTime.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/Transazioni.h"

namespace corvan {
namespace {

// The distinct article codes of a document with the confirmations logged for
// each; one line per element.
constexpr const char* kElencoArticoli[] = {
    "SELECT DISTINCT",
    "B.CODICEARTICOLO,",
    "(",
    "   SELECT",
    "   COUNT(*)",
    "   FROM",
    "   LOGCHECKCARICO C",
    "   WHERE",
    "   (C.LINEA=A.LINEA)",
    "   AND(C.DATADDT=A.DATADOCUMENTO)",
    "   AND(C.NUMERODDT=A.NDOCUMENTO)",
    "   AND(C.CODICE=B.CODICEARTICOLO)",
    "   AND(C.ESTENSIONE IS NOT DISTINCT FROM B.ESTENSIONECODICE)",
    "   AND(C.STATUS='OK')",
    ") AS LOG",
    "FROM",
    "DDTCAR A LEFT JOIN RIGHEDDTCAR B ON",
    "(A.ID=B.CODICEDOCUMENTO)",
    "WHERE",
    "(A.LINEA=:LINEA)",
    "AND(A.DATADOCUMENTO=:DATADOCUMENTO)",
    "AND(A.NDOCUMENTO=:NDOCUMENTO)",
    "AND(B.CODICEARTICOLO IS NOT NULL)",
    "ORDER BY",
    "B.CODICEARTICOLO",
};

// Ends each line with CR LF, the last one included, and puts the list's select between the two
// groups when asked. Lines({"A"}, false, {"B"}) gives "A\r\nB\r\n".
std::string Lines(std::initializer_list<const char*> before, bool withList, std::initializer_list<const char*> after) {
  std::string text;
  for (const char* l : before) text.append(l).append("\r\n");
  if (withList)
    for (const char* l : kElencoArticoli) text.append(l).append("\r\n");
  for (const char* l : after) text.append(l).append("\r\n");
  return text;
}

// DISTINCT covers the code and its LOG count together, so an article on three rows with the same
// count is listed once.
const std::string kSqlElencoArticoli = Lines({}, true, {});
// Wraps the very select of the list, so the total and the list cannot drift apart when that select
// is edited.
const std::string kSqlContaArticoli = Lines({"SELECT COUNT(*) AS TOT_ARTICOLI FROM("}, true, {")"});

// The outer join keeps the note's head even when its supplier has no row in FORNITO.
constexpr const char* kSqlTestata = R"(SELECT A.NDOCUMENTO,A.DATADOCUMENTO,A.LINEA,B.RAGSOC
FROM DDTCAR A LEFT JOIN FORNITO B ON
(A.CODICEFORNITORE=B.CODICE)
WHERE A.ID=:ID)";

// Counts log rows, not distinct articles. It can be compared with the article total only while
// each article is logged once, which RegistraConferma enforces.
constexpr const char* kSqlConfermeDocumento = R"(SELECT
COUNT(*) AS TOT
FROM
LOGCHECKCARICO
WHERE
(LINEA=:LINEA)
AND(DATADDT=:DATADDT)
AND(NUMERODDT=:NUMERODDT)
AND(STATUS='OK'))";

// Returns the main code whichever of the three matched; the later steps search the note and the
// log by that one.
constexpr const char* kSqlCercaArticolo = R"(SELECT
M.CODICE, M.CODICE2, M.CODICE3 
FROM ANAMAG M
WHERE
(M.CODICE=:CODICEARTICOLO OR M.CODICE2=:CODICEARTICOLO OR M.CODICE3=:CODICEARTICOLO))";

// A null quantity reads as 0, which Barcode treats like an article the note does not have.
constexpr const char* kSqlArticoloNelDocumento = R"(SELECT
COALESCE(QUANTITAINCIFRE,0) AS QUANTITA
FROM
DDTCAR A LEFT JOIN RIGHEDDTCAR B ON
(A.ID=B.CODICEDOCUMENTO)
WHERE
(A.LINEA=:LINEA)
AND(A.DATADOCUMENTO=:DATADOCUMENTO)
AND(A.NDOCUMENTO=:NDOCUMENTO)
AND(B.CODICEARTICOLO=:CODICEARTICOLO))";

constexpr const char* kSqlConfermeArticolo = R"(SELECT
COUNT(*) AS TOT
FROM
LOGCHECKCARICO
WHERE
(LINEA=:LINEA)
AND(DATADDT=:DATADDT)
AND(NUMERODDT=:NUMERODDT)
AND(CODICE=:CODICE)
AND(STATUS='OK'))";

// The ID comes from a generator, which stands outside transaction control: a rolled-back insert
// leaves a gap, never a reused number. STATUS must stay 'OK', the value the counting statements
// filter on.
constexpr const char* kSqlInserisciLog = R"(INSERT INTO LOGCHECKCARICO(
ID, DATAORA, OPERATORE, LINEA, DATADDT, NUMERODDT, CODICE, ESTENSIONE, STATUS)
VALUES(
GEN_ID(IDLOGCHECKCARICOCOUNTER,1),
:DATAORA, :OPERATORE, :LINEA, :DATADDT, :NUMERODDT, :CODICE, NULL, 'OK'))";

// Read committed, record version, nowait.
const TpbSet kLetturaCommitNowait = {Tpb::nowait, Tpb::read_committed, Tpb::rec_version};

// Confirmations of one article of one document run one at a time in this
// service, so the second sees the first's log row. The lock is the service's
// own: the management system's document rows are only read.
BloccoPerChiave gConferme;
// Longest wait for another confirmation of the same article; after it RegistraConferma throws and
// nothing is logged.
constexpr auto kAttesaConferma = std::chrono::seconds(10);

// The log insert failed: the terminal hears "-11".
struct InserimentoFallito {
  std::string messaggio;
};

// Quantity as the terminal shows it: rounded, but never 0 for a row that
// has a quantity, since 0 means "not in the document".
std::int32_t QuantitaIntera(double q) {
  auto n = static_cast<std::int32_t>(std::llround(q));
  // llround alone would turn 0.4 into 0; here it becomes 1, and -0.3 becomes -1. 2.5 is rounded to
  // 3 and left alone.
  if (n == 0 && q != 0) n = q > 0 ? 1 : -1;
  return n;
}

}  // namespace

// The identity that the note's head and its log rows have in common: the log stores these three
// values, not the head's ID.
struct TCheckCarico::Documento {
  std::string linea;
  Date data;
  std::string numero;

  // Binds the document's identity; the head table and the log name the date
  // and number columns differently.
  void Bind(Statement& s, bool log) const {
    s.SetString("LINEA", linea);
    s.SetDate(log ? "DATADDT" : "DATADOCUMENTO", data);
    s.SetString(log ? "NUMERODDT" : "NDOCUMENTO", numero);
  }
};

TCheckCarico::TCheckCarico(const TRequest& request) : sessione_(TSessioneAgente::ConDatabase(kSessioneWeb, request)), db_(sessione_->Db()) {}

std::string TCheckCarico::TestoConteggioArticoli() { return kSqlContaArticoli; }

std::vector<TArticolo> TCheckCarico::ElencoArticoli(const Documento& doc) {
  auto t = NuovaTransazione(db_);
  Statement s(db_, *t, kSqlElencoArticoli);
  doc.Bind(s, false);
  std::vector<TArticolo> articoli;
  // Execute already stands on the first row, so Fetch comes only at the end of each turn.
  for (s.Execute(); !s.Eof(); s.Fetch()) {
    TArticolo a;
    a.Codice = s.AsString("CODICEARTICOLO");
    a.QtaSparata = s.AsInteger("LOG");
    articoli.push_back(std::move(a));
  }
  s.Close();
  t->Commit();
  return articoli;
}

int TCheckCarico::ContaConferme(const Documento& doc) {
  auto t = NuovaTransazione(db_);
  Statement s(db_, *t, kSqlConfermeDocumento);
  doc.Bind(s, true);
  // A COUNT without GROUP BY yields one row even when nothing matches, so no Eof test is needed.
  s.Execute();
  int n = s.AsInteger("TOT");
  s.Close();
  t->Commit();
  return n;
}

TCheckCaricoIDDDTResponse TCheckCarico::IDDDT(const TCheckCaricoIDDDTRequest& request) {
  TCheckCaricoIDDDTResponse reply("1");
  Documento doc;
  {
    auto t = NuovaTransazione(db_);
    Statement s(db_, *t, kSqlTestata);
    s.SetInt32("ID", request.IDDDT);
    s.Execute();
    if (s.Eof()) {
      reply.Status = "-2";
      reply.Messaggio = "Documento non trovato";
      return reply;
    }
    doc = Documento{s.AsString("LINEA"), s.AsDate("DATADOCUMENTO"), s.AsString("NDOCUMENTO")};
    reply.Data = doc.data.ToShortText();
    reply.Numero = doc.numero;
    reply.Fornitore = s.AsString("RAGSOC");
    reply.Linea = doc.linea;
    s.Close();
    t->Commit();
  }
  {
    auto t = NuovaTransazione(db_);
    Statement s(db_, *t, kSqlContaArticoli);
    doc.Bind(s, false);
    s.Execute();
    reply.TotArticoli = s.AsInteger("TOT_ARTICOLI");
    s.Close();
    t->Commit();
  }
  reply.Messaggio = kSqlContaArticoli;
  // Must come before the comparison with the confirmations: with no articles and no log rows, 0 ==
  // 0 would report a finished note.
  if (reply.TotArticoli == 0) {
    reply.Status = "-3";
    reply.Messaggio = "Attenzione: il documento selezionato non riporta articolo";
    return reply;
  }
  reply.ArticoliSparati = ContaConferme(doc);
  reply.Articoli = ElencoArticoli(doc);
  if (reply.ArticoliSparati == reply.TotArticoli) {
    reply.Status = "2";
    reply.Messaggio = "Tutti i codici articoli del documento sono già stati sparati";
  }
  return reply;
}

// Works in the caller's transaction so that RegistraConferma can recount and insert in the same
// one.
int TCheckCarico::ConfermeArticolo(Transaction& t, const Documento& doc, const std::string& codice) {
  Statement s(db_, t, kSqlConfermeArticolo);
  doc.Bind(s, true);
  s.SetString("CODICE", codice);
  s.Execute();
  int n = s.AsInteger("TOT");
  s.Close();
  return n;
}

bool TCheckCarico::RegistraConferma(const Documento& doc, const std::string& codice, int operatore) {
  // The separators keep neighbouring parts apart: line "1" with number "23" must not share a key
  // with "12" and "3". The connection string keeps different databases from blocking each other.
  const std::string chiave = db_.ConnectionString() + '\n' + doc.linea + '\n' + doc.data.ToIso() + '\n' +
                             doc.numero + '\n' + codice;
  // Declared before the transaction, hence destroyed after it: the lock is still held when the
  // commit happens, and the next holder finds the row.
  BloccoPerChiave::Guardia guardia = gConferme.Blocca(chiave, kAttesaConferma);
  if (!guardia)
    throw std::runtime_error("Conferma dello stesso articolo in corso su un altro terminale: riprovare");

  auto t = NuovaTransazione(db_, kLetturaCommitNowait);
  // Under the lock, a confirmation committed by another terminal since the
  // first count is visible: this one is then a repeat.
  if (ConfermeArticolo(*t, doc, codice) != 0) return false;
  // Only insert and commit errors are translated for the terminal; a failure of the recount above
  // propagates unchanged.
  try {
    Statement insert(db_, *t, kSqlInserisciLog);
    insert.SetDateTime("DATAORA", DateTime::Now());
    insert.SetInt32("OPERATORE", operatore);
    doc.Bind(insert, true);
    insert.SetString("CODICE", codice);
    insert.Execute();
    t->Commit();
  } catch (const DbError& e) {
    throw InserimentoFallito{e.what()};
  }
  return true;
}

// Status "-1" means "nothing has refused yet": each check runs only while it stands, and the first
// refusal replaces it, so the order of the blocks decides which answer wins.
TCheckCaricoBarcodeResponse TCheckCarico::Barcode(const TCheckCaricoBarcodeRequest& request) {
  TCheckCaricoBarcodeResponse reply("-1");
  std::string esito = "ERR";
  std::string codice;

  {
    auto t = NuovaTransazione(db_);
    Statement s(db_, *t, kSqlCercaArticolo);
    s.SetString("CODICEARTICOLO", request.Barcode);
    s.Execute();
    if (s.Eof()) {
      reply.Status = "-3";
      reply.Messaggio = "Attenzione: codice non trovato";
    } else {
      codice = s.AsString("CODICE");
      reply.Codice1 = codice;
      reply.Codice2 = s.AsString("CODICE2");
      reply.Codice3 = s.AsString("CODICE3");
    }
    s.Close();
    t->Commit();
  }

  Documento doc;
  // The date is parsed only for a known article: an unknown code with a bad date gets "-3", not
  // the exception.
  if (reply.Status == "-1") {
    auto data = Date::FromShortText(request.Data);
    if (!data) throw DataDocumentoError("Data documento non valida (attesa GG/MM/AAAA)");
    doc = Documento{request.Linea, *data, request.Numero};

    auto t = NuovaTransazione(db_);
    Statement s(db_, *t, kSqlArticoloNelDocumento);
    doc.Bind(s, false);
    s.SetString("CODICEARTICOLO", codice);
    s.Execute();
    double quantita = s.Eof() ? 0 : s.AsDouble("QUANTITA");
    reply.Qta = QuantitaIntera(quantita);
    // Tests the exact quantity, not the rounded one.
    if (quantita == 0) {
      reply.Status = "-2";
      reply.Messaggio = "Attenzione: codice non congruo con gli articoli del documento";
    }
    s.Close();
    t->Commit();
  }

  if (reply.Status == "-1" && !request.BarcodePrec.empty() && request.BarcodePrec != codice) {
    reply.Status = "-4";
    reply.Messaggio = "Attenzione: il barcode sparato non coincide con la posizione precedentemente selezionata";
  }

  if (reply.Status == "-1") {
    auto t = NuovaTransazione(db_);
    int conferme = ConfermeArticolo(*t, doc, codice);
    t->Commit();
    if (conferme != 0) {
      esito = "RIP";
      reply.Status = "-3";
      reply.Messaggio = "Attenzione: codice già sparato";
    } else {
      esito = "OK";
      reply.Status = "1";
      // Adds one to the terminal's own count, 4 becoming 5, and stops at the maximum because
      // signed overflow is undefined.
      if (!request.BarcodePrec.empty()) reply.ArticoliSparati = request.ArticoliSparati < INT32_MAX ? request.ArticoliSparati + 1 : INT32_MAX;
    }
  }
  reply.StatusC = esito;

  if (reply.Status == "1") {
    if (request.BarcodePrec.empty()) {
      // First scan of a pair: it must name the article by its main code.
      if (request.Barcode == codice) {
        // The terminal returns this code with its next scan; a non-empty BarcodePrec is what marks
        // a second scan.
        reply.BarcodePrec = codice;
        reply.Status = "3";
      } else {
        reply.Status = "-2";
        reply.Messaggio = "Attenzione: codice non congruo con gli articoli del documento";
      }
    } else {
      try {
        if (!RegistraConferma(doc, codice, request.UtenteId)) {
          // Another terminal confirmed it between the count and now.
          esito = reply.StatusC = "RIP";
          reply.Status = "-3";
          reply.Messaggio = "Attenzione: codice già sparato";
          reply.ArticoliSparati = 0;
        }
      } catch (const InserimentoFallito& e) {
        reply.Status = "-11";
        reply.Messaggio = std::string("Errore interno durante il salvataggio nel log:\r") + e.messaggio;
      }
    }
  }

  // Read after the insert, so the counts include a confirmation just committed. A first scan
  // refused for not using the main code still gets the list, since esito remains "OK".
  if (esito == "OK") reply.Articoli = ElencoArticoli(doc);
  return reply;
}

}  // namespace corvan
