// Checks of a whole note: its stock pre-movements brought in step with its
// rows, and the customer's oldest other order with goods to deliver.

#include "agents/fastddt/ErroreFastDDT.h"
#include "agents/fastddt/FastDDTSql.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/fastddt/TestiDDT.h"
#include "agents/fastddt/TurniDDT.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "stock/ProgMagSql.h"
#include "stock/TPreMovElab.h"

namespace corvan {
namespace {

// The causal of the commitment rows when the note names none yet.
constexpr const char* kCausaleOrdiniClienti = "OC";
constexpr const char* kLineaDDT = "DDT";

}  // namespace

TFastDDTInputDocCheckPreScaricoResponse TAgentFastDDT::InputDocCheckPreScarico(
    TFastDDTInputDocCheckPreScaricoRequest& ARequest) {
  // Two checks of one note at once (a terminal trying again after a time-out)
  // would each find the pre-movements out of step and each write a set: the
  // note's turn makes the second find the first's set in step.
  auto turno = [&] {
    SharedTurn turno = TurnoNota(operazione_.Db(), ARequest.IdDDT, kAttesaTurno);
    if (!turno) throw ErroreFastDDT(kInAggiornamento);
    return turno;
  };
  return operazione_.Esegui<TFastDDTInputDocCheckPreScaricoResponse>(
      Apertura(Fine::Rollback, false), ARequest, turno, [&](TFastDDTInputDocCheckPreScaricoResponse&) {
    // The note is looked up in a transaction begun under the turn, and that
    // transaction ends before the pre-movement component works in its own.
    {
      Statement stato(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kStatoDDT);
      stato.SetInt32("IDDDT", ARequest.IdDDT);
      stato.Execute();
      if (stato.Eof()) throw ErroreFastDDT(DDTNonTrovato(ARequest.IdDDT));
      // An unloaded note's stock is booked: a new set would count it twice.
      if (stato.AsInteger("SCARICATO") != 0) throw ErroreFastDDT(DDTGiaScaricato(ARequest.IdDDT));
    }
    operazione_.AnnullaSeAttiva();
    RigeneraPreMovimenti(ARequest.IdDDT);
  });
}

void TAgentFastDDT::RigeneraPreMovimenti(std::int32_t IdDDT) {
  TPreMovElab premovimenti;
  premovimenti.SetUtente(operazione_.UtenteId());
  premovimenti.SetDitta(operazione_.Ditta());
  premovimenti.SetDatabase(&operazione_.Db());
  premovimenti.ImpostaMagazzinoCorrente(MagazzinoCorrente());
  // Only pre-movements that differ from the rows (or are missing) are rebuilt.
  if (premovimenti.Analizza(kLineaDDT, IdDDT, false) != 0) return;
  if (premovimenti.Azzera(kLineaDDT, IdDDT)) premovimenti.Crea(kLineaDDT, IdDDT);
}

TFastDDTInputDocCheckOrdInSospesoResponse TAgentFastDDT::InputDocCheckOrdInSospeso(
    TFastDDTInputDocCheckOrdInSospesoRequest& ARequest) {
  // Only reads, in a read-only snapshot: the frame rolls back whatever the outcome.
  static const AperturaOperazione kSoloLettura = [] {
    AperturaOperazione apertura = Apertura(Fine::Rollback, false);
    apertura.soloLettura = true;
    return apertura;
  }();
  return operazione_.Esegui<TFastDDTInputDocCheckOrdInSospesoResponse>(
      kSoloLettura, ARequest, [&](TFastDDTInputDocCheckOrdInSospesoResponse& reply) {
    std::string cliente, causale;
    if (!CercaClienteDDT(ARequest.IdDDT, cliente, causale)) throw ErroreFastDDT(DDTNonTrovato(ARequest.IdDDT));
    std::string numero;
    Date data;
    if (CercaOrdineInSospeso(cliente, causale, numero, data)) {
      reply.Status = kDDTFattoConDomanda;
      reply.NumeroDoc = numero;
      reply.DataDoc = data;
    }
  });
}

bool TAgentFastDDT::CercaClienteDDT(std::int32_t IdDDT, std::string& Cliente, std::string& Causale) {
  Database& db = operazione_.Db();
  Transaction& t = operazione_.GetTransaction();
  Statement cliente(db, t, fastddt_sql::kClienteDDT);
  cliente.SetInt32("IDDDT", IdDDT);
  cliente.Execute();
  const bool trovato = !cliente.Eof();
  if (trovato) Cliente = cliente.AsString("CODICECLIENTE");

  Statement causale(db, t, fastddt_sql::kCausaleRigheDDT);
  causale.SetInt32("IDDDT", IdDDT);
  causale.Execute();
  Causale = causale.Eof() ? std::string() : causale.AsString("CAUSALE");
  if (Causale.empty()) Causale = kCausaleOrdiniClienti;
  return trovato;
}

std::int32_t TAgentFastDDT::UltimaAperturaMagazzino() {
  Statement st(operazione_.Db(), operazione_.GetTransaction(), progmag_sql::kUltimaApertura);
  st.SetInt32("MAGAZZINO", MagazzinoCorrente());
  st.Execute();
  return st.Eof() ? 0 : st.AsInteger("IDAPERTURA");
}

bool TAgentFastDDT::CercaOrdineInSospeso(const std::string& Cliente, const std::string& Causale,
                                         std::string& NumeroDoc, Date& DataDoc) {
  const std::int32_t apertura = UltimaAperturaMagazzino();
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kOrdineInSospeso);
  st.SetInt32("MAGAZZINO", MagazzinoCorrente());
  st.SetInt32("IDAPERTURA", apertura);
  st.SetString("CAUSALE", Causale);
  st.SetString("CODICECLIENTE", Cliente);
  st.Execute();
  if (st.Eof()) return false;
  NumeroDoc = st.AsString("RIFNUMDOC");
  DataDoc = st.AsDate("RIFDATADOC");
  return true;
}

}  // namespace corvan
