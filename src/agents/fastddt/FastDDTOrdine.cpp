// The order by its barcode, its checks, the note by id, today's open note of
// the customer, and the order's article list.

#include <stdexcept>

#include "agents/fastddt/QuantitaDDT.h"
#include "agents/fastddt/SqlFastDDT.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "base/Testo.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan {
namespace {

// A check of the order failed; the message is for the terminal.
class OrdineNonValido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

TAgentFastDDT::TAgentFastDDT() = default;

// Statements go before the session's transaction and database; what was not
// committed rolls back with the session.
TAgentFastDDT::~TAgentFastDDT() {
  FSQLDDT.reset();
  FSQLSerDoc.reset();
  FSessione.AnnullaSeAttiva();
  RilasciaNumerazione();
}

void TAgentFastDDT::ApriRichiesta(const TRequest& ARequest) {
  FSessione.ImpostaUtenteDitta(ARequest);
  FSessione.ApriDatabase();
}

void TAgentFastDDT::ApriOrdine(const TRequest& ARequest, std::string& SerDoc) {
  ApriRichiesta(ARequest);
  SerDoc = NormalizzaCodice(SerDoc);
  FSessione.IniziaTransazione();
  if (!CercaOrdine(SerDoc)) throw OrdineNonValido("Il barcode scansionato non appartiene ad un ordine");
}

void TAgentFastDDT::Conferma() {
  ConfermaNumeroDDT();
  FSessione.Commit();
  RilasciaNumerazione();
}

std::string TAgentFastDDT::LeggiParametro(const std::string& Nome, bool FlagUtente) {
  return FSessione.Parametro(Nome, FlagUtente ? FonteParametro::TabXUtente : FonteParametro::TabX);
}

std::string TAgentFastDDT::NormalizzaCodice(const std::string& Testo) {
  return Flag("FastDDTUpperCase") ? UpperAscii(Testo) : Testo;
}

std::int32_t TAgentFastDDT::MagazzinoCorrente() {
  if (FMagazzinoCorrente == -1) FMagazzinoCorrente = FSessione.MagazzinoCorrente();
  return FMagazzinoCorrente;
}

bool TAgentFastDDT::CercaOrdine(const std::string& SerDoc) {
  if (!FSQLSerDoc)
    FSQLSerDoc = std::make_unique<Statement>(FSessione.Db(), FSessione.GetTransaction(), sql_fastddt::kCercaOrdine);
  Statement& st = *FSQLSerDoc;
  st.SetInt32("MAGAZZINO", MagazzinoCorrente());
  st.SetString("SERDOC", SerDoc);
  st.Execute();
  if (st.Eof()) return false;
  FCausaleOrdineCorrente = st.AsString("CAUMAG");
  FLineaDDTCorrente = st.AsString("LINEADESTINAZIONE");
  FTipoDocDDTCorrente = st.AsString("TIPODOCDEF");
  FCauPreMag = st.AsString("CAUPREMAG");
  FMagazzinoDDTCorrente = st.AsInteger("DDT_MAGAZZINO");
  FIDOrdineCorrente = st.AsInteger("ID");
  FOrdine.CodiceCliente = st.AsString("CODICECLIENTE");
  FOrdine.Linea = st.AsString("LINEA");
  FOrdine.TipoDocumento = st.AsString("TIPODOCUMENTO");
  FOrdine.Scaricato = st.AsInteger("SCARICATO");
  FOrdine.LineaCodificata = st.AsString("ORDC_LINEA_CODIFICATA");
  FOrdine.LineaDDTCodificata = st.AsString("DDT_LINEA_CODIFICATA");
  FOrdine.Magazzino = st.AsInteger("ORDC_MAGAZZINO");
  return true;
}

void TAgentFastDDT::ControllaOrdine() {
  const OrdineTrovato& o = FOrdine;
  if (o.Scaricato == 0) throw OrdineNonValido("L'ordine non è impegnato");
  if (o.Linea.empty()) throw OrdineNonValido("L'ordine non ha una linea di riferimento");
  if (o.LineaCodificata.empty())
    throw OrdineNonValido("L'ordine fa riferimento alla linea \"" + o.Linea + "\" che non è codificata");
  if (FCausaleOrdineCorrente.empty())
    throw OrdineNonValido("L'ordine fa riferimento al tipo doc. \"" + o.TipoDocumento +
                          "\" che non ha una causale impostata");
  if (FLineaDDTCorrente.empty())
    throw OrdineNonValido("L'ordine fa riferimento alla linea \"" + o.Linea +
                          "\" che non ha una linea DDT di destinazione");
  if (o.LineaDDTCodificata.empty())
    throw OrdineNonValido("La linea DDT di destinazione \"" + FLineaDDTCorrente + "\" non è codificata");
  if (FTipoDocDDTCorrente.empty())
    throw OrdineNonValido("La linea DDT di destinazione \"" + FLineaDDTCorrente + "\" non ha un tipo doc. default");
  if (o.Magazzino != FMagazzinoDDTCorrente)
    throw OrdineNonValido("L'ordine fa riferimento al magazzino " + std::to_string(o.Magazzino) +
                          ", mentre la linea DDT di destinazione \"" + FLineaDDTCorrente +
                          "\" fa riferimento al magazzino " + std::to_string(FMagazzinoDDTCorrente));

  Statement evadibile(FSessione.Db(), FSessione.GetTransaction(), sql_fastddt::kQuantitaEvadibile);
  evadibile.SetInt32("IDORDINE", FIDOrdineCorrente);
  evadibile.SetString("CAUSALE", FCausaleOrdineCorrente);
  evadibile.Execute();
  if (evadibile.AsInteger("TOT") == 0)
    throw OrdineNonValido("Non sono stati trovati mov. ord. collegati all'ordine");
  if (QuantitaIntera(evadibile, "QTA_EVADIBILE") <= 0) throw OrdineNonValido("L'ordine non ha merce da evadere");

  Statement allineamento(FSessione.Db(), FSessione.GetTransaction(), sql_fastddt::kDisallineamento);
  allineamento.SetInt32("IDORDINE", FIDOrdineCorrente);
  allineamento.SetString("CAUSALE", FCausaleOrdineCorrente);
  allineamento.Execute();
  if (allineamento.AsInteger("DISALLINEAMENTO") != 0)
    throw OrdineNonValido(
        "L'ordine ha un problema di allineamento con il suo impegno: impossibile riversarlo su DDT");
}

bool TAgentFastDDT::CercaDDT(std::int32_t IdDDT) {
  if (!FSQLDDT)
    FSQLDDT = std::make_unique<Statement>(FSessione.Db(), FSessione.GetTransaction(), sql_fastddt::kCercaDDT);
  Statement& st = *FSQLDDT;
  st.SetInt32("MAGAZZINO", MagazzinoCorrente());
  st.SetInt32("ID", IdDDT);
  st.Execute();
  if (st.Eof()) return false;
  FIDDDTCorrente = IdDDT;
  FLineaDDTCorrente = st.AsString("LINEA");
  FTipoDocDDTCorrente = st.AsString("TIPODOCUMENTO");
  FCauPreMag = st.AsString("CAUPREMAG");
  FMagazzinoDDTCorrente = st.AsInteger("MAGAZZINO");
  return true;
}

bool TAgentFastDDT::CercaDDTAperto(std::int32_t& IdDDT, std::string& NumeroDoc, std::string& CodiceCliente) {
  CodiceCliente = FOrdine.CodiceCliente;
  IdDDT = 0;
  NumeroDoc.clear();
  Statement st(FSessione.Db(), FSessione.GetTransaction(), sql_fastddt::kCercaDDTAperto);
  st.SetString("CODICECLIENTE", CodiceCliente);
  st.SetString("LINEA", FLineaDDTCorrente);
  st.SetString("TIPODOCUMENTO", FTipoDocDDTCorrente);
  st.Execute();
  if (st.Eof()) return false;
  IdDDT = st.AsInteger("ID");
  NumeroDoc = st.AsString("NDOCUMENTO");
  return true;
}

std::vector<TArticolo> TAgentFastDDT::CaricaArticoliOrdine() {
  std::vector<TArticolo> articoli;
  Statement st(FSessione.Db(), FSessione.GetTransaction(), sql_fastddt::kArticoliOrdine);
  st.SetInt32("IDORDINE", FIDOrdineCorrente);
  st.SetString("CAUSALE", FCausaleOrdineCorrente);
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

TRigheDDT TAgentFastDDT::RigheDDT() {
  return TRigheDDT(FSessione, RiferimentiRigheDDT{FIDDDTCorrente, FIDOrdineCorrente, FCausaleOrdineCorrente});
}

}  // namespace corvan
