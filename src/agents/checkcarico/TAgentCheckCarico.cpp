#include "agents/checkcarico/TAgentCheckCarico.h"

#include <chrono>
#include <cstdint>
#include <cmath>

#include "agents/checkcarico/CheckCaricoSql.h"
#include "base/KeyedLock.h"
#include "db/turni/SharedTurn.h"
#include "base/Date.h"
#include "db/turni/TurnKey.h"
#include "db/Database.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"

namespace corvan {
namespace {

const std::string kSqlElencoArticoli = checkcarico_sql::ConRitorniCrLf(checkcarico_sql::kElencoArticoli);
const std::string kSqlContaArticoli = checkcarico_sql::ConRitorniCrLf(checkcarico_sql::kContaArticoli);

// Read committed, record version, nowait.
const TpbSet kLetturaCommitNowait = {Tpb::nowait, Tpb::read_committed, Tpb::rec_version};

// Confirmations of one article of one document run one at a time, in this
// process and across every service process on the database (the turns
// database), so the second sees the first's log row. The turn is the
// service's own: the management system's document rows are only read.
KeyedLock gConferme;
constexpr auto kAttesaConferma = std::chrono::seconds(10);

// The log insert failed: the terminal hears "-11".
struct ErroreInserimentoLog {
  std::string messaggio;
};

constexpr const char* kNonCongruo = "Attenzione: codice non congruo con gli articoli del documento";
constexpr const char* kGiaSparato = "Attenzione: codice già sparato";

// The reply answers with this Status and message.
template <class Reply>
Reply& Rispondi(Reply& reply, const char* status, const char* messaggio) {
  reply.Status = status;
  reply.Messaggio = messaggio;
  return reply;
}

// Quantity as the terminal shows it: rounded, but never 0 for a row that
// has a quantity, since 0 means "not in the document".
std::int32_t QuantitaIntera(double q) {
  auto n = static_cast<std::int32_t>(std::llround(q));
  if (n == 0 && q != 0) n = q > 0 ? 1 : -1;
  return n;
}

}  // namespace


struct TAgentCheckCarico::Documento {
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

TCheckCaricoIDDDTResponse TAgentCheckCarico::IDDDT(const TCheckCaricoIDDDTRequest& request) {
  return operazione_.Esegui<TCheckCaricoIDDDTResponse>(
      AperturaTransazioniProprie(), request,
      [&](TCheckCaricoIDDDTResponse& reply) { reply = LeggiDocumento(request); });
}

TCheckCaricoBarcodeResponse TAgentCheckCarico::Barcode(const TCheckCaricoBarcodeRequest& request) {
  return operazione_.Esegui<TCheckCaricoBarcodeResponse>(
      AperturaTransazioniProprie(), request,
      [&](TCheckCaricoBarcodeResponse& reply) { reply = ControllaBarcode(request); });
}

std::string TAgentCheckCarico::TestoConteggioArticoli() { return kSqlContaArticoli; }

std::vector<TArticolo> TAgentCheckCarico::ElencoArticoli(const Documento& doc) {
  auto t = NuovaTransazione(Db());
  std::vector<TArticolo> articoli = ElencoArticoli(*t, doc);
  t->Commit();
  return articoli;
}

std::vector<TArticolo> TAgentCheckCarico::ElencoArticoli(Transaction& t, const Documento& doc) {
  Statement s(Db(), t, kSqlElencoArticoli);
  doc.Bind(s, false);
  std::vector<TArticolo> articoli;
  for (s.Execute(); !s.Eof(); s.Fetch()) {
    TArticolo a;
    a.Codice = s.AsString("CODICEARTICOLO");
    a.QtaSparata = s.AsInteger("LOG");
    articoli.push_back(std::move(a));
  }
  s.Close();
  return articoli;
}

int TAgentCheckCarico::ContaConferme(Transaction& t, const Documento& doc) {
  Statement s(Db(), t, checkcarico_sql::kConfermeDocumento);
  doc.Bind(s, true);
  s.ExecuteFirstRow();
  int n = s.AsInteger("TOT");
  s.Close();
  return n;
}

TCheckCaricoIDDDTResponse TAgentCheckCarico::LeggiDocumento(const TCheckCaricoIDDDTRequest& request) {
  TCheckCaricoIDDDTResponse reply(kCaricoDocumentoAperto);
  // Four reads, nothing written: one read-only snapshot for all of them.
  auto t = TransazioneSolaLettura(Db());
  // The head of the document.
  Documento doc;
  {
    Statement s(Db(), *t, checkcarico_sql::kTestata);
    s.SetInt32("ID", request.IDDDT);
    s.ExecuteFirstRow();
    if (s.Eof()) return Rispondi(reply, kCaricoDocumentoNonTrovato, "Documento non trovato");
    doc = Documento{s.AsString("LINEA"), s.AsDate("DATADOCUMENTO"), s.AsString("NDOCUMENTO")};
    reply.Data = doc.data.ToShortText();
    reply.Numero = doc.numero;
    reply.Fornitore = s.AsString("RAGSOC");
    reply.Linea = doc.linea;
    s.Close();
  }
  // Its articles, and the statement that counts them as the message. The
  // count is that of the list's rows (the statement counts the list's own
  // select), in the same snapshot: the list is read once and counted here.
  std::vector<TArticolo> articoli = ElencoArticoli(*t, doc);
  reply.TotArticoli = static_cast<int>(articoli.size());
  reply.Messaggio = kSqlContaArticoli;
  if (reply.TotArticoli == 0) {
    t->Commit();
    return Rispondi(reply, kCaricoDocumentoVuoto, "Attenzione: il documento selezionato non riporta articolo");
  }
  // What is confirmed so far.
  reply.ArticoliSparati = ContaConferme(*t, doc);
  reply.Articoli = std::move(articoli);
  t->Commit();
  if (reply.ArticoliSparati == reply.TotArticoli)
    return Rispondi(reply, kCaricoTuttiSparati, "Tutti i codici articoli del documento sono già stati sparati");
  return reply;
}

std::optional<TAgentCheckCarico::Articolo> TAgentCheckCarico::CercaArticolo(const std::string& barcode) {
  auto t = NuovaTransazione(Db());
  Statement s(Db(), *t, checkcarico_sql::kCercaArticolo);
  s.SetString("CODICEARTICOLO", barcode);
  s.ExecuteFirstRow();
  std::optional<Articolo> articolo;
  if (!s.Eof()) articolo = Articolo{s.AsString("CODICE"), s.AsString("CODICE2"), s.AsString("CODICE3")};
  s.Close();
  t->Commit();
  return articolo;
}

double TAgentCheckCarico::QuantitaNelDocumento(const Documento& doc, const std::string& codice) {
  auto t = NuovaTransazione(Db());
  Statement s(Db(), *t, checkcarico_sql::kArticoloNelDocumento);
  doc.Bind(s, false);
  s.SetString("CODICEARTICOLO", codice);
  s.ExecuteFirstRow();
  const double quantita = s.Eof() ? 0 : s.AsDouble("QUANTITA");
  s.Close();
  t->Commit();
  return quantita;
}

int TAgentCheckCarico::ConfermeArticolo(Transaction& t, const Documento& doc, const std::string& codice) {
  Statement s(Db(), t, checkcarico_sql::kConfermeArticolo);
  doc.Bind(s, true);
  s.SetString("CODICE", codice);
  s.ExecuteFirstRow();
  int n = s.AsInteger("TOT");
  s.Close();
  return n;
}

int TAgentCheckCarico::ConfermeArticolo(const Documento& doc, const std::string& codice) {
  auto t = NuovaTransazione(Db());
  const int n = ConfermeArticolo(*t, doc, codice);
  t->Commit();
  return n;
}

bool TAgentCheckCarico::RegistraConferma(const Documento& doc, const std::string& codice, int operatore) {
  // The database by its identity and the codes as it compares them: two
  // spellings of one archive, or a code with trailing blanks, take one turn.
  const std::string chiave = TurnKey(Db(), {"CARICO", doc.linea, doc.data.ToIso(), doc.numero, codice});
  SharedTurn guardia = SharedTurn::ForDatabase(gConferme, chiave, Db(), kAttesaConferma);
  if (!guardia)
    throw std::runtime_error("Conferma dello stesso articolo in corso su un altro terminale: riprovare");

  auto t = NuovaTransazione(Db(), kLetturaCommitNowait);
  // Under the lock, a confirmation committed by another terminal since the
  // first count is visible: this one is then a repeat.
  if (ConfermeArticolo(*t, doc, codice) != 0) return false;
  try {
    Statement insert(Db(), *t, checkcarico_sql::kInserisciLog);
    insert.SetDateTime("DATAORA", DateTime::Now());
    insert.SetInt32("OPERATORE", operatore);
    doc.Bind(insert, true);
    insert.SetString("CODICE", codice);
    insert.Execute();
    t->Commit();
  } catch (const DbError& e) {
    throw ErroreInserimentoLog{e.what()};
  }
  return true;
}

// A scan is checked step by step; the first step that refuses answers. The
// reply's StatusC says how the article stands: "ERR" until it is known to be
// in the document and not yet confirmed ("OK"), "RIP" when it was confirmed
// already. Every scan that reaches "OK" brings the document's article list.
TCheckCaricoBarcodeResponse TAgentCheckCarico::ControllaBarcode(const TCheckCaricoBarcodeRequest& request) {
  TCheckCaricoBarcodeResponse reply(kStatusFallito);
  reply.StatusC = "ERR";

  // 1. The article, by any of its codes.
  const std::optional<Articolo> articolo = CercaArticolo(request.Barcode);
  if (!articolo) return Rispondi(reply, kCaricoNonTrovatoOSparato, "Attenzione: codice non trovato");
  const std::string& codice = articolo->codice;
  reply.Codice1 = articolo->codice;
  reply.Codice2 = articolo->codice2;
  reply.Codice3 = articolo->codice3;

  // 2. The article in the document, with a quantity.
  const auto data = Date::FromShortText(request.Data);
  if (!data) throw DataDocumentoError("Data documento non valida (attesa GG/MM/AAAA)");
  const Documento doc{request.Linea, *data, request.Numero};
  const double quantita = QuantitaNelDocumento(doc, codice);
  reply.Qta = QuantitaIntera(quantita);
  if (quantita == 0) return Rispondi(reply, kCaricoNonCongruo, kNonCongruo);

  // 3. The second scan of a pair names the article of the first.
  const bool secondaLettura = !request.BarcodePrec.empty();
  if (secondaLettura && request.BarcodePrec != codice)
    return Rispondi(reply, kCaricoDiversoDalPrecedente,
                   "Attenzione: il barcode sparato non coincide con la posizione precedentemente selezionata");

  // 4. Not confirmed yet.
  if (ConfermeArticolo(doc, codice) != 0) {
    reply.StatusC = "RIP";
    return Rispondi(reply, kCaricoNonTrovatoOSparato, kGiaSparato);
  }
  reply.StatusC = "OK";

  if (!secondaLettura) {
    // 5a. The first scan of a pair must name the article by its main code.
    if (request.Barcode == codice) {
      reply.Status = kCaricoPrimaLettura;
      reply.BarcodePrec = codice;
    } else {
      Rispondi(reply, kCaricoNonCongruo, kNonCongruo);
    }
    reply.Articoli = ElencoArticoli(doc);
    return reply;
  }

  // 5b. The second scan logs the confirmation.
  reply.ArticoliSparati = request.ArticoliSparati < INT32_MAX ? request.ArticoliSparati + 1 : INT32_MAX;
  try {
    if (!RegistraConferma(doc, codice, request.UtenteId)) {
      // Another terminal confirmed it between the count and now.
      reply.StatusC = "RIP";
      reply.ArticoliSparati = 0;
      return Rispondi(reply, kCaricoNonTrovatoOSparato, kGiaSparato);
    }
    reply.Status = kCaricoConfermato;
  } catch (const ErroreInserimentoLog& e) {
    reply.Status = kCaricoLogFallito;
    reply.Messaggio = std::string("Errore interno durante il salvataggio nel log:\r") + e.messaggio;
  }
  reply.Articoli = ElencoArticoli(doc);
  return reply;
}

}  // namespace corvan
