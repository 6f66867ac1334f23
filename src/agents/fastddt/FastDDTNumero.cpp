// The number of a new delivery note.

#include <memory>
#include <stdexcept>

#include "agents/fastddt/FastDDTSql.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"

namespace corvan {
namespace {

// How often a number found taken at commit time is derived again.
constexpr int kTentativiNumero = 5;

// 1 January and 31 December of the service clock's year.
Date InizioAnno() { return Date{Date::Today().year, 1, 1}; }
Date FineAnno() { return Date{Date::Today().year, 12, 31}; }

}  // namespace

bool TAgentFastDDT::CalcolaNumeroDDT(std::string& Numero) {
  const NumerazioneLinea n = NumerazioneLinea::Leggi(operazione_.Db(), operazione_.GetTransaction(), ordine_.LineaDDT);
  if (n.cifre == 0) {
    // Every note of such a line carries the same number, by design.
    Numero = "1" + n.estensione;
  } else if (n.modo == NumerazioneLinea::Modo::Generatore) {
    // The generator's value stays consumed whatever happens next.
    Numero = ZeriASinistra(LeggiGeneratore(n.generatore, operazione_.Db(), 1), n.cifre) + n.estensione;
  } else {
    // Held until the operation has committed or rolled back, so the next
    // creation on the line sees this note.
    if (!bloccoNumerazione_)
      bloccoNumerazione_ =
          std::make_unique<BloccoNumerazioneDDT>(operazione_.Db(), ordine_.LineaDDT);
    Numero = DerivaNumero(ordine_.LineaDDT, n);
    numeroRiservato_ = NumeroRiservato{0, ordine_.LineaDDT, TagliaNumeroDDT(Numero), n};
  }
  Numero = TagliaNumeroDDT(Numero);
  return !Numero.empty();
}

// Read committed rather than in the operation's snapshot, which began before
// the line's numbering was taken and would miss a note committed since.
std::string TAgentFastDDT::DerivaNumero(const std::string& linea, const NumerazioneLinea& numerazione) {
  Database& db = operazione_.Db();
  std::unique_ptr<Transaction> lettura = TransazioneLetturaCommit(db);
  std::string sql = fastddt_sql::kUltimoNumeroTesta;
  Date data;
  if (numerazione.modo == NumerazioneLinea::Modo::DataPiuRecente) {
    Statement max(db, *lettura, fastddt_sql::kDataPiuRecente);
    max.SetString("LINEA", linea);
    max.Execute();
    data = max.AsDate("MAX_DATA");
    sql += data.IsZero() ? fastddt_sql::kCondizioneSenzaData : fastddt_sql::kCondizioneData;
  } else {
    sql += fastddt_sql::kCondizioneAnno;
  }
  sql += fastddt_sql::kUltimoNumeroCoda;

  Statement ultimo(db, *lettura, sql);
  ultimo.SetString("LINEA", linea);
  if (numerazione.modo == NumerazioneLinea::Modo::DataPiuRecente) {
    if (!data.IsZero()) ultimo.SetDate("DATA", data);
  } else {
    ultimo.SetDate("DAL", InizioAnno());
    ultimo.SetDate("AL", FineAnno());
  }
  ultimo.Execute();
  std::optional<std::string> precedente;
  if (!ultimo.Eof()) precedente = ultimo.AsString("NDOCUMENTO");
  return NumeroSuccessivo(precedente, numerazione.cifre, numerazione.estensione);
}

void TAgentFastDDT::ConfermaNumeroDDT() {
  if (!numeroRiservato_ || numeroRiservato_->IdDDT == 0) return;
  NumeroRiservato& r = *numeroRiservato_;
  Database& db = operazione_.Db();
  for (int tentativo = 0; tentativo < kTentativiNumero; ++tentativo) {
    {
      std::unique_ptr<Transaction> lettura = TransazioneLetturaCommit(db);
      const bool annuale = r.Numerazione.modo == NumerazioneLinea::Modo::Annuale;
      Statement usato(db, *lettura, annuale ? fastddt_sql::kNumeroGiaUsatoAnno : fastddt_sql::kNumeroGiaUsatoData);
      usato.SetString("LINEA", r.Linea);
      usato.SetString("NDOCUMENTO", r.Numero);
      usato.SetInt32("ID", r.IdDDT);
      if (annuale) {
        usato.SetDate("DAL", InizioAnno());
        usato.SetDate("AL", FineAnno());
      }
      usato.Execute();
      if (usato.AsInteger("TOT") == 0) return;
    }
    // Another program committed a note with this number meanwhile.
    const std::string nuovo = TagliaNumeroDDT(DerivaNumero(r.Linea, r.Numerazione));
    if (nuovo.empty() || nuovo == r.Numero) break;
    Statement aggiorna(db, operazione_.GetTransaction(), fastddt_sql::kAggiornaNumero);
    aggiorna.SetString("NDOCUMENTO", nuovo);
    aggiorna.SetInt32("ID", r.IdDDT);
    aggiorna.Execute();
    r.Numero = nuovo;
  }
  throw std::runtime_error("Errore durante il calcolo del n° DDT da creare");
}

void TAgentFastDDT::RilasciaNumerazione() noexcept {
  numeroRiservato_.reset();
  bloccoNumerazione_.reset();
}

}  // namespace corvan
