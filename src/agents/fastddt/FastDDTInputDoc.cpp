// Document input: the order opened on the terminal and attached to today's
// open note of its customer or to a new one, and the new note's head.

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "agents/fastddt/FastDDTSql.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/fastddt/TestiDDT.h"
#include "base/ErrorTypeName.h"
#include "base/Text.h"
#include "db/Statement.h"
#include "db/archivio/Transazioni.h"

namespace corvan {
namespace {

// Carries the text of a failure while the note's head is being made. Throwing it leaves the
// operation's body before PrimaDelCommit is reached.
class ErroreInputDoc : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The \r breaks the message into two lines on the terminal. The text goes out with
// kDDTFattoConDomanda, the status that marks Messaggio as something to show or ask.
std::string DomandaIntegrazione(const std::string& numeroDDT, const std::string& cliente) {
  return "Trovato DDT n° \"" + numeroDDT + "\" collegato al cli. \"" + cliente +
         "\":\rprocedere con l'integrazione?";
}

// `id` written on at least five digits.
std::string IdSerDoc(std::int32_t id) {
  // Sixteen characters hold any 32-bit id with its sign and terminator. The width is a minimum, so
  // 42 gives "00042" while 123456 stays whole.
  char testo[16];
  std::snprintf(testo, sizeof testo, "%05d", id);
  return testo;
}


}  // namespace

// Search and creation run under the turn obtained from SerDoc. Without it, two terminals could
// both find no open note and each create one.
TFastDDTInputDocResponse TAgentFastDDT::InputDoc(TFastDDTInputDocRequest& ARequest) {
  return operazione_.Esegui<TFastDDTInputDocResponse>(
      Apertura(Fine::Commit, true), ARequest, [&] { return TurnoClienteOrdine(ARequest.SerDoc); },
      [&](TFastDDTInputDocResponse& reply) {
    // This must come first: the steps below work on ordine_, and CreaTestataDDT takes its Id and
    // LineaDDT from there.
    ApriOrdine(ARequest.SerDoc);
    ControllaOrdine();
    std::int32_t idDDT = 0;
    std::string numero, cliente;
    // A note already open is only proposed, and no head is written. Its id is returned with the
    // question, so the terminal can go on with it at once or call InputDocCreaDDT for a separate
    // note.
    if (CercaDDTAperto(idDDT, numero, cliente)) {
      reply.Status = kDDTFattoConDomanda;
      reply.Messaggio = DomandaIntegrazione(numero, cliente);
      reply.IdDDT = idDDT;
    } else {
      reply.IdDDT = CreaTestataDDT();
    }
    reply.Articoli = CaricaArticoliOrdine();
    PrimaDelCommit();
  });
}

// Unlike InputDoc, this does not call CercaDDTAperto: a new head is created even when the customer
// already has an open note.
TFastDDTInputDocCreaDDTResponse TAgentFastDDT::InputDocCreaDDT(TFastDDTInputDocCreaDDTRequest& ARequest) {
  return operazione_.Esegui<TFastDDTInputDocCreaDDTResponse>(
      Apertura(Fine::Commit, true), ARequest, [&] { return TurnoClienteOrdine(ARequest.SerDoc); },
      [&](TFastDDTInputDocCreaDDTResponse& reply) {
    // The terminal comes here after InputDoc, but the order may have changed
    // since, and a terminal may come here first: the same checks.
    ApriOrdine(ARequest.SerDoc);
    ControllaOrdine();
    reply.IdDDT = CreaTestataDDT();
    reply.Articoli = CaricaArticoliOrdine();
    PrimaDelCommit();
  });
}

// Writes one head row for the order in ordine_ and returns its id; article rows are not touched.
// Values come from the customer or its invoice holder, from tags inside the technical notes, and
// from the order, with the precedence decided field by field. Failures it detects are thrown as
// ErroreInputDoc.
std::int32_t TAgentFastDDT::CreaTestataDDT() {
  Database& db = operazione_.Db();
  Transaction& t = operazione_.GetTransaction();

  Statement ordine(db, t, fastddt_sql::kOrdinePerTestata);
  ordine.SetInt32("IDORDINE", ordine_.Id);
  ordine.Execute();
  if (ordine.Eof()) throw ErroreInputDoc("Il barcode scansionato non appartiene ad un ordine");

  // A customer without its row gives empty values, as one without the
  // optional ones.
  Statement cliente(db, t, fastddt_sql::kCliente);
  cliente.SetString("CODICECLIENTE", ordine.AsString("CODICECLIENTE"));
  cliente.Execute();
  const bool clienteTrovato = !cliente.Eof();
  auto colonna = [&](const char* nome) { return clienteTrovato ? cliente.AsString(nome) : std::string(); };
  // This one value switches the source of every delTitolare call: when it is empty "PORTO" is
  // read, otherwise "INT_PORTO". An empty holder column does not fall back to the customer's own.
  const std::string intestatario = colonna("INTESTATARIOFATTURA");
  // The invoice holder's column when the customer has one, else its own.
  auto delTitolare = [&](const std::string& nome) {
    return colonna((intestatario.empty() ? nome : "INT_" + nome).c_str());
  };

  // The id is drawn before the insert because the number's reservation and SERDOC need it too.
  const std::int32_t id = static_cast<std::int32_t>(LeggiGeneratore("IDDDTCOUNTER", db, 1));

  std::string numero;
  if (!CalcolaNumeroDDT(numero)) throw ErroreInputDoc("Errore durante il calcolo del n° DDT da creare");
  // Ties the reserved number, when there is a reservation, to the note about to be written.
  if (numeroRiservato_) numeroRiservato_->IdDDT = id;

  const std::string note = delTitolare("NOTETECNICHE");

  // Exemption letter: only once its end date is past.
  const std::string protocollo = delTitolare("PROTOCOLLOESAGENZIAENTRATE");
  Date fineEsenzione;
  if (clienteTrovato)
    fineEsenzione = cliente.AsDate(intestatario.empty() ? "DATAFINEESENZIONE" : "INT_DATAFINEESENZIONE");
  const bool esenzione = !protocollo.empty() && !fineEsenzione.IsZero() && fineEsenzione < Date::Today();

  const std::string vettore = delTitolare("VETTOREABITUALE");
  std::string trasportoACura = vettore.empty() ? "" : "VETTORE";
  // A tag that is present replaces the default even when its value is empty; only a missing tag
  // keeps "VETTORE" or the empty string.
  if (auto tag = ValoreTag(note, "<TRASPORTO A CURA DEL=")) trasportoACura = UpperAscii(*tag);
  std::string vettoreDDT = vettore;
  std::string porto = delTitolare("PORTO");

  std::string aspetto;
  // The tag holds a code, but the note stores its description. An unknown code leaves aspetto
  // empty, which still lets the order's value in below.
  if (auto tag = ValoreTag(note, "<ASPETTOBENI="); tag && !tag->empty()) {
    Statement st(db, t, fastddt_sql::kAspetto);
    st.SetString("CODICE", *tag);
    st.Execute();
    if (!st.Eof()) aspetto = st.AsString("DESCRIZIONE");
  }

  const bool popolaTrasporto = Flag("PopolaTraspDDT");
  // The four values are taken from the order together or not at all. If the customer gives just a
  // PORTO, the order's carrier is not used, so the two sources never mix.
  if (popolaTrasporto && trasportoACura.empty() && vettoreDDT.empty() && porto.empty() && aspetto.empty()) {
    trasportoACura = ordine.AsString("TRASPORTOACURA");
    vettoreDDT = ordine.AsString("VETTORE");
    porto = ordine.AsString("PORTO");
    aspetto = ordine.AsString("ASPETTOBENI");
  }

  double speseTrasporto = ordine.AsDouble("SPESETRASPORTO");
  // Must follow the block above, since porto and vettoreDDT may have just come from the order. The
  // carrier's cost applies only when PORTO equals the configured one.
  if (Flag("AssCostiTraspAuto") && porto == LeggiParametro("PortoCostiTraspAuto") && !vettoreDDT.empty()) {
    Statement st(db, t, fastddt_sql::kCostiVettore);
    st.SetString("CODICE", vettoreDDT);
    st.Execute();
    if (!st.Eof() && !st.IsNull("IMPORTOSPESE")) {
      // Two decimals, halves to the even cent.
      const double costo = std::nearbyint(st.AsDouble("IMPORTOSPESE") * 100.0) / 100.0;
      // An amount of 0.125 becomes 12.5, rounds to 12 and gives 0.12. One of 0.004 rounds to zero,
      // so the order's own costs stay.
      if (costo > 0) speseTrasporto = costo;
    }
  }

  // Needed before the transport causal, whose default is looked up by document type.
  const std::string tipoDocumento = TipoDocumentoDDT(note);

  // A missing tag and an empty one count the same here: both lead to the default of the document
  // type.
  std::string causale = ValoreTag(note, "<CAUSALETRASPORTO=").value_or("");
  if (causale.empty()) {
    Statement st(db, t, fastddt_sql::kCausaleTrasportoDefault);
    st.SetString("TIPODOCUMENTO", tipoDocumento);
    st.Execute();
    if (!st.Eof()) causale = st.AsString("CAUTRASDEF");
  }
  const std::string noteConsegna = ConAccentoAcuto(UpperAscii(ValoreTag(note, "<NOTECONSEGNA=").value_or("")));
  const std::string partenza = ValoreTag(note, "<PARTENZA=").value_or("");
  const bool info1 = Flag("Info1OrdCSuDDT");

  // Errors from binding values as well as from the insert are turned into one ErroreInputDoc that
  // keeps the original text. The original exception type is lost to callers.
  try {
    Statement ins(db, t, fastddt_sql::kInserisciTestata);
    ins.SetInt32("ID", id);
    ins.SetString("LINEA", ordine_.LineaDDT);
    ins.SetString("NDOCUMENTO", numero);
    ins.SetString("CODICECLIENTE", ordine.AsString("CODICECLIENTE"));
    // The recipient's name and address use colonna, not delTitolare: goods go to the customer even
    // when another party is invoiced.
    ins.SetStringOrNull("RAGSOCDEST", colonna("RAGSOC"));
    ins.SetStringOrNull("INDIRIZZODEST", colonna("INDIRIZZO"));
    ins.SetStringOrNull("CAPDEST", colonna("CAP"));
    ins.SetStringOrNull("CITTADEST", colonna("CITTA"));
    ins.SetStringOrNull("PROVINCIADEST", colonna("PROVINCIA"));
    ins.SetStringOrNull("NAZIONEDEST", colonna("NAZIONE"));
    ins.SetStringOrNull("CAUSALETRASPORTO", causale);
    if (popolaTrasporto && !ordine.IsNull("DATAINIZIOTRASP"))
      ins.SetDate("DATAINIZIOTRASP", ordine.AsDate("DATAINIZIOTRASP"));
    else
      ins.SetNull("DATAINIZIOTRASP");
    ins.SetStringOrNull("ORAINIZIOTRASP", popolaTrasporto ? ordine.AsString("ORAINIZIOTRASP") : "");
    ins.SetStringOrNull("TRASPORTOACURA", trasportoACura);
    ins.SetStringOrNull("VETTORE", vettoreDDT);
    ins.SetStringOrNull("PORTO", porto);
    // Weight is copied only with PopolaTraspDDT on, and a zero is stored as NULL rather than as a
    // figure.
    if (popolaTrasporto && ordine.AsDouble("PESO") > 0)
      ins.SetDouble("PESO", ordine.AsDouble("PESO"));
    else
      ins.SetNull("PESO");
    if (popolaTrasporto && ordine.AsInteger("COLLI") != 0)
      ins.SetInt32("COLLI", ordine.AsInteger("COLLI"));
    else
      ins.SetNull("COLLI");
    ins.SetStringOrNull("ASPETTOBENI", aspetto);
    if (speseTrasporto > 0)
      ins.SetDouble("SPESETRASPORTO", speseTrasporto);
    else
      ins.SetNull("SPESETRASPORTO");
    if (ordine.AsDouble("SPESEIMBALLO") > 0)
      ins.SetDouble("SPESEIMBALLO", ordine.AsDouble("SPESEIMBALLO"));
    else
      ins.SetNull("SPESEIMBALLO");
    ins.SetStringOrNull("NOTE", noteConsegna);
    ins.SetStringOrNull("LUOGODIPARTENZA", partenza);
    ins.SetStringOrNull("TIPODOCUMENTO", tipoDocumento);
    ins.SetStringOrNull("CODICEINTESTATARIOFATT", intestatario);
    ins.SetInt32("GENERARENOTEESENZIONE", esenzione ? 1 : 0);
    ins.SetStringOrNull("CODICEPAGAMENTO", delTitolare("CODICEPAGAMENTO"));
    ins.SetStringOrNull("CODICEBANCA", delTitolare("CODICEBANCA"));
    ins.SetStringOrNull("BANCA", delTitolare("DESCRIZIONEBANCA"));
    ins.SetStringOrNull("CODICEBANCAABI", delTitolare("CODICEBANCAABI"));
    ins.SetStringOrNull("CODICESPORTELLOCAB", delTitolare("CODICESPORTELLOCAB"));
    ins.SetStringOrNull("NCONTOCORRENTE", delTitolare("NCONTOCORRENTE"));
    ins.SetStringOrNull("AGENTE", delTitolare("AGENTE"));
    ins.SetInt32("OPERATORE", operazione_.UtenteId());
    if (info1 && ordine.AsDouble("INFO1") > 0)
      ins.SetDouble("INFO1", ordine.AsDouble("INFO1"));
    else
      ins.SetNull("INFO1");
    // Written under the same condition as GENERARENOTEESENZIONE, so a protocol never appears on a
    // note whose flag is 0.
    ins.SetStringOrNull("PROTOCOLLOESAGENZIAENTRATE", esenzione ? protocollo : "");
    // The note's own barcode is its line followed by the padded id: id 42 gives LineaDDT and then
    // "00042".
    ins.SetString("SERDOC", ordine_.LineaDDT + IdSerDoc(id));
    ins.Execute();
  } catch (const std::exception& e) {
    throw ErroreInputDoc(std::string("Fallita creazione DDT:\r") + ErrorMessage(e));
  }
  return id;
}

}  // namespace corvan
