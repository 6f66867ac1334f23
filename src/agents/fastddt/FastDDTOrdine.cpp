// The order by its barcode, its checks, the note by id, today's open note of
// the customer, and the order's article list.

#include <stdexcept>

#include "agents/fastddt/QuantitaDDT.h"
#include "agents/fastddt/FastDDTSql.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/fastddt/TestiDDT.h"
#include "agents/fastddt/TurniDDT.h"
#include "base/Text.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan {
namespace {

// A check of the order failed; the message is for the terminal.
class ErroreOrdine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

namespace {

// The TABX names the note's operations read (one exchange at the begin
// instead of one a use).
const char* const kParametriTabX[] = {
    "FastDDTUpperCase", "EscludiRifOrdInDDTFT", "AbilitaTagRiportoNoteArt", "PopolaTraspDDT",
    "AssCostiTraspAuto", "PortoCostiTraspAuto", "Info1OrdCSuDDT",
};

}  // namespace

TAgentFastDDT::TAgentFastDDT() : TAgentFastDDT(std::function<void()>()) {}

TAgentFastDDT::TAgentFastDDT(std::function<void()> primaDelCommit) : primaDelCommit_(std::move(primaDelCommit)) {
  // The numbering of a line, when a new note took it, goes once the operation
  // has committed or rolled back.
  operazione_.AllaFine([this] { RilasciaNumerazione(); });
}

// Member order releases the statements and the numbering before the frame.
TAgentFastDDT::~TAgentFastDDT() = default;

AperturaOperazione TAgentFastDDT::Apertura(Fine fine, bool leggeParametri) {
  AperturaOperazione apertura;
  apertura.statusIniziale = kDDTFatto;
  apertura.fallimento = Fallimento::Status;
  apertura.database = DatabaseDitta::Interattivo;
  apertura.magazzino = FonteMagazzino::ValoriUtente;
  apertura.fine = fine;
  if (leggeParametri)
    for (const char* nome : kParametriTabX) apertura.parametri.emplace_back(nome, FonteParametro::TabX);
  return apertura;
}

void TAgentFastDDT::ApriOrdine(std::string& SerDoc) {
  SerDoc = NormalizzaCodice(SerDoc);
  if (!CercaOrdine(SerDoc)) throw ErroreOrdine("Il barcode scansionato non appartiene ad un ordine");
}

SharedTurn TAgentFastDDT::TurnoClienteOrdine(std::string& SerDoc) {
  operazione_.IniziaTransazione();
  ApriOrdine(SerDoc);
  SharedTurn turno = TurnoCliente(operazione_.Db(), ordine_.CodiceCliente, kAttesaTurno);
  if (!turno) throw ErroreOrdine(kInAggiornamento);
  // A snapshot begun before the turn would not see the note that the previous
  // holder created for this customer: the frame begins a new one.
  operazione_.AnnullaSeAttiva();
  return turno;
}

void TAgentFastDDT::PrimaDelCommit() {
  if (primaDelCommit_) primaDelCommit_();
  ConfermaNumeroDDT();
}

std::string TAgentFastDDT::LeggiParametro(const std::string& Nome, bool FlagUtente) {
  return operazione_.Parametro(Nome, FlagUtente ? FonteParametro::TabXUtente : FonteParametro::TabX);
}

std::string TAgentFastDDT::NormalizzaCodice(const std::string& Testo) {
  return Flag("FastDDTUpperCase") ? UpperAscii(Testo) : Testo;
}

std::int32_t TAgentFastDDT::MagazzinoCorrente() { return operazione_.Magazzino(); }

bool TAgentFastDDT::CercaOrdine(const std::string& SerDoc) {
  if (!FSQLSerDoc)
    FSQLSerDoc = std::make_unique<Statement>(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kCercaOrdine);
  Statement& st = *FSQLSerDoc;
  st.SetInt32("MAGAZZINO", MagazzinoCorrente());
  st.SetString("SERDOC", SerDoc);
  st.Execute();
  if (st.Eof()) return false;
  ordine_ = OrdineCorrente{.Id = st.AsInteger("ID"),
                           .Causale = st.AsString("CAUMAG"),
                           .CodiceCliente = st.AsString("CODICECLIENTE"),
                           .Linea = st.AsString("LINEA"),
                           .TipoDocumento = st.AsString("TIPODOCUMENTO"),
                           .Scaricato = st.AsInteger("SCARICATO"),
                           .LineaCodificata = st.AsString("ORDC_LINEA_CODIFICATA"),
                           .LineaDDTCodificata = st.AsString("DDT_LINEA_CODIFICATA"),
                           .Magazzino = st.AsInteger("ORDC_MAGAZZINO"),
                           .LineaDDT = st.AsString("LINEADESTINAZIONE"),
                           .TipoDocDDT = st.AsString("TIPODOCDEF"),
                           .MagazzinoDDT = st.AsInteger("DDT_MAGAZZINO")};
  return true;
}

void TAgentFastDDT::ControllaOrdine() {
  const OrdineCorrente& o = ordine_;
  if (o.Scaricato == 0) throw ErroreOrdine("L'ordine non è impegnato");
  if (o.Linea.empty()) throw ErroreOrdine("L'ordine non ha una linea di riferimento");
  if (o.LineaCodificata.empty())
    throw ErroreOrdine("L'ordine fa riferimento alla linea \"" + o.Linea + "\" che non è codificata");
  if (o.Causale.empty())
    throw ErroreOrdine("L'ordine fa riferimento al tipo doc. \"" + o.TipoDocumento +
                          "\" che non ha una causale impostata");
  if (o.LineaDDT.empty())
    throw ErroreOrdine("L'ordine fa riferimento alla linea \"" + o.Linea +
                          "\" che non ha una linea DDT di destinazione");
  if (o.LineaDDTCodificata.empty())
    throw ErroreOrdine("La linea DDT di destinazione \"" + o.LineaDDT + "\" non è codificata");
  if (o.TipoDocDDT.empty())
    throw ErroreOrdine("La linea DDT di destinazione \"" + o.LineaDDT + "\" non ha un tipo doc. default");
  if (o.Magazzino != o.MagazzinoDDT)
    throw ErroreOrdine("L'ordine fa riferimento al magazzino " + std::to_string(o.Magazzino) +
                          ", mentre la linea DDT di destinazione \"" + o.LineaDDT +
                          "\" fa riferimento al magazzino " + std::to_string(o.MagazzinoDDT));

  Statement evadibile(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kQuantitaEvadibile);
  evadibile.SetInt32("IDORDINE", ordine_.Id);
  evadibile.SetString("CAUSALE", ordine_.Causale);
  evadibile.Execute();
  if (evadibile.AsInteger("TOT") == 0)
    throw ErroreOrdine("Non sono stati trovati mov. ord. collegati all'ordine");
  if (QuantitaIntera(evadibile, "QTA_EVADIBILE") <= 0) throw ErroreOrdine("L'ordine non ha merce da evadere");

  Statement allineamento(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kDisallineamento);
  allineamento.SetInt32("IDORDINE", ordine_.Id);
  allineamento.SetString("CAUSALE", ordine_.Causale);
  allineamento.Execute();
  if (allineamento.AsInteger("DISALLINEAMENTO") != 0)
    throw ErroreOrdine(
        "L'ordine ha un problema di allineamento con il suo impegno: impossibile riversarlo su DDT");
}

bool TAgentFastDDT::CercaDDT(std::int32_t IdDDT) {
  if (!FSQLDDT)
    FSQLDDT = std::make_unique<Statement>(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kCercaDDT);
  Statement& st = *FSQLDDT;
  st.SetInt32("MAGAZZINO", MagazzinoCorrente());
  st.SetInt32("IDORDINE", ordine_.Id);
  st.SetInt32("ID", IdDDT);
  st.Execute();
  if (st.Eof()) return false;
  ddt_ = DDTCorrente{.Id = IdDDT,
                     .Linea = st.AsString("LINEA"),
                     .TipoDocumento = st.AsString("TIPODOCUMENTO"),
                     .Magazzino = st.AsInteger("MAGAZZINO"),
                     .Scaricato = st.AsInteger("SCARICATO") != 0,
                     .DelClienteOrdine = st.AsInteger("DEL_CLIENTE") != 0};
  return true;
}

// Rows of one customer's order never go into another customer's note, nor
// into a note whose stock is already booked (its warehouse would then be
// recalculated for rows it no longer books). The note's date, line and type
// are free: a note may be continued the next day, and a tagged customer's
// notes carry the tag's type.
void TAgentFastDDT::ApriDDTDellOrdine(std::int32_t IdDDT) {
  if (!CercaDDT(IdDDT)) throw ErroreOrdine(DDTNonTrovato(IdDDT));
  if (!ddt_.DelClienteOrdine) throw ErroreOrdine(DDTDiAltroCliente(IdDDT));
  if (ddt_.Scaricato) throw ErroreOrdine(DDTGiaScaricato(IdDDT));
}

bool TAgentFastDDT::CercaDDTAperto(std::int32_t& IdDDT, std::string& NumeroDoc, std::string& CodiceCliente) {
  CodiceCliente = ordine_.CodiceCliente;
  IdDDT = 0;
  NumeroDoc.clear();
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kCercaDDTAperto);
  st.SetString("CODICECLIENTE", CodiceCliente);
  st.SetString("LINEA", ordine_.LineaDDT);
  st.SetString("TIPODOCUMENTO", TipoDocumentoDDT(NoteTecnicheCliente()));
  st.Execute();
  if (st.Eof()) return false;
  IdDDT = st.AsInteger("ID");
  NumeroDoc = st.AsString("NDOCUMENTO");
  return true;
}

std::string TAgentFastDDT::NoteTecnicheCliente() {
  Statement cliente(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kCliente);
  cliente.SetString("CODICECLIENTE", ordine_.CodiceCliente);
  cliente.Execute();
  if (cliente.Eof()) return {};
  return cliente.AsString(cliente.AsString("INTESTATARIOFATTURA").empty() ? "NOTETECNICHE" : "INT_NOTETECNICHE");
}

std::string TAgentFastDDT::TipoDocumentoDDT(const std::string& noteTecniche) const {
  // A present but empty tag would leave the note without a type.
  if (auto tag = ValoreTag(noteTecniche, "<TIPODOCUMENTO="); tag && !tag->empty()) return *tag;
  return ordine_.TipoDocDDT;
}

std::vector<TArticolo> TAgentFastDDT::CaricaArticoliOrdine() {
  std::vector<TArticolo> articoli;
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kArticoliOrdine);
  st.SetInt32("IDORDINE", ordine_.Id);
  st.SetString("CAUSALE", ordine_.Causale);
  st.Open();
  while (st.Fetch()) {
    TArticolo a;
    a.Codice = st.AsString("CODICEARTICOLO");
    a.QtaOrd = QuantitaIntera(st, "QUANTITAORDINATA");
    a.QtaSparata = QuantitaIntera(st, "QUANTITAEVASA");
    articoli.push_back(std::move(a));
  }
  return articoli;
}

RigheDDT TAgentFastDDT::Righe() {
  return RigheDDT(operazione_, RiferimentiRigheDDT{ddt_.Id, ordine_.Id, ordine_.Causale});
}

}  // namespace corvan
