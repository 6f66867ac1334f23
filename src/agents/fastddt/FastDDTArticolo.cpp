// Scanned articles: one more unit, a new quantity, or the article removed.
// Quantities move between the order's commitment rows (MOVORD.QUANTITAEVASA)
// and the note's rows; every movement also updates the note's total and
// recalculates the article's stock progressive, all in the operation's one
// transaction.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "agents/fastddt/ErroreFastDDT.h"
#include "agents/fastddt/QuantitaDDT.h"
#include "agents/fastddt/FastDDTSql.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "agents/fastddt/TestiDDT.h"
#include "agents/fastddt/TurniDDT.h"
#include "base/ServiceLog.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "stock/TRicalcolatoreProgressivi.h"

namespace corvan {
namespace {

constexpr const char* kRimozioneOrdine =
    "Nota: gli articoli dell'ordine sono stati completamente rimossi dal DDT.\r"
    "Eventuali annotazioni accessorie nel testo però, dovranno essere gestite manualmente";
constexpr const char* kTotalmenteEvaso = "L'articolo sparato è già stato totalmente evaso";
constexpr const char* kNonCodificato = "Il barcode sparato non corrisponde ad un articolo codificato";

std::atomic<std::int64_t> gTempoTentativiMs{2000};

// Quantities are compared with this margin: fractions stored as binary
// floating point do not always add up to the exact decimal.
constexpr double kMargine = 1e-9;

// A stored quantity as the database holds it; NULL reads as 0.
double QuantitaEsatta(Statement& st, std::string_view colonna) { return st.IsNull(colonna) ? 0.0 : st.AsDouble(colonna); }

// The largest whole quantity within `q`, for a message ("###,##0"): a
// maximum shown to the terminal must not be more than can be placed.
std::string MassimoIntero(double q) { return FormattaQuantita(static_cast<std::int64_t>(std::floor(q + kMargine))); }

}  // namespace

void TAgentFastDDT::ImpostaTempoTentativi(std::chrono::milliseconds tempo) { gTempoTentativiMs = tempo.count(); }

AperturaOperazione TAgentFastDDT::AperturaArticolo() {
  AperturaOperazione apertura = Apertura(Fine::Commit, true);
  apertura.conflitto = ConflittoConAltroTerminale;
  apertura.tempoTentativi = std::chrono::milliseconds(gTempoTentativiMs.load());
  apertura.avvisoTentativi = kInAggiornamento;
  return apertura;
}

template <class Reply, class Passo>
Reply TAgentFastDDT::OperazioneArticolo(TFastDDTArticoloRequest& ARequest, Passo&& passo) {
  const AperturaOperazione apertura = AperturaArticolo();
  // Scans of one note take turns: most clashes between terminals never reach
  // the database. Without the turn in time, or without the turns database,
  // the work goes on all the same: the database still keeps the figures
  // right. The turn is asked for once, before the first try's transaction,
  // and held through the tries.
  auto turno = [&] {
    try {
      return TurnoNota(operazione_.Db(), ARequest.IdDDT, apertura.tempoTentativi);
    } catch (const DbError& e) {
      ServiceLog().warning(std::string("Delivery-note scan without its turn: ") + e.what());
      return SharedTurn();
    }
  };
  return operazione_.Esegui<Reply>(apertura, ARequest, turno, [&](Reply& reply) {
    ApriOrdine(ARequest.SerDoc);
    ARequest.Barcode = NormalizzaCodice(ARequest.Barcode);
    ApriDDTDellOrdine(ARequest.IdDDT);
    passo(reply);
    reply.Articoli = CaricaArticoliOrdine();
    PrimaDelCommit();
  });
}

TFastDDTInputArticoloResponse TAgentFastDDT::InputArticolo(TFastDDTInputArticoloRequest& ARequest) {
  return OperazioneArticolo<TFastDDTInputArticoloResponse>(
      ARequest, [&](TFastDDTInputArticoloResponse&) { AggiungiArticoloSparato(ARequest.Barcode); });
}

TFastDDTInputArticoloModificaQuantitaResponse TAgentFastDDT::InputArticoloModificaQuantita(
    TFastDDTInputArticoloModificaQuantitaRequest& ARequest) {
  return OperazioneArticolo<TFastDDTInputArticoloModificaQuantitaResponse>(
      ARequest, [&](TFastDDTInputArticoloModificaQuantitaResponse& reply) {
        ModificaQuantitaArticolo(ARequest.Barcode, ARequest.Quantita);
        if (OrdineRimossoDalDDT()) {
          reply.Status = kDDTFattoConDomanda;
          reply.Messaggio = kRimozioneOrdine;
        }
      });
}

TFastDDTInputArticoloEliminaResponse TAgentFastDDT::InputArticoloElimina(TFastDDTInputArticoloEliminaRequest& ARequest) {
  return OperazioneArticolo<TFastDDTInputArticoloEliminaResponse>(
      ARequest, [&](TFastDDTInputArticoloEliminaResponse& reply) {
        EliminaArticolo(ARequest.Barcode);
        if (OrdineRimossoDalDDT()) {
          reply.Status = kDDTFattoConDomanda;
          reply.Messaggio = kRimozioneOrdine;
        }
      });
}

void TAgentFastDDT::AggiungiArticoloSparato(const std::string& Codice) {
  Database& db = operazione_.Db();
  Transaction& t = operazione_.GetTransaction();
  {
    Statement articolo(db, t, fastddt_sql::kArticoloCodificato);
    articolo.SetString("CODICE", Codice);
    articolo.Execute();
    if (articolo.AsInteger("TOT") == 0) throw ErroreFastDDT(kNonCodificato);
  }
  Statement impegno(db, t, fastddt_sql::kImpegnoArticolo);
  impegno.SetInt32("IDORDINE", ordine_.Id);
  impegno.SetString("CAUSALE", ordine_.Causale);
  impegno.SetString("CODICE", Codice);
  impegno.Execute();
  if (impegno.AsInteger("TOT") == 0) throw ErroreFastDDT("L'articolo sparato non è richiesto dall'ordine");
  const double evadibile = QuantitaEsatta(impegno, "QTA_EVADIBILE");
  const double evasa = QuantitaEsatta(impegno, "QTA_EVASA");
  if (evadibile <= 0) throw ErroreFastDDT("L'articolo sparato non ha quantità da evadere");
  // Delivered beyond what was ordered counts as fully delivered too.
  if (evasa >= evadibile - kMargine) throw ErroreFastDDT(kTotalmenteEvaso);
  // A scan is one whole unit: when only a fraction of one is left, nothing
  // is placed (the frame rolls back what was).
  if (RiversaQuantita(Codice, 1) < 1 - kMargine) throw ErroreFastDDT(kTotalmenteEvaso);
}

double TAgentFastDDT::QuantitaNelDDT(const std::string& Codice) {
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kQuantitaNelDDT);
  st.SetInt32("IDDDT", ddt_.Id);
  st.SetString("CODICE", Codice);
  st.SetString("CAUSALE", ordine_.Causale);
  st.SetInt32("IDORDINE", ordine_.Id);
  st.Execute();
  return QuantitaEsatta(st, "QTA");
}

// An article the note does not hold for the order: named back only when it
// is a known article, so a scanned text never comes back to the terminal.
static void NonAncoraSparato(Database& db, Transaction& t, const std::string& Codice) {
  Statement articolo(db, t, fastddt_sql::kArticoloCodificato);
  articolo.SetString("CODICE", Codice);
  articolo.Execute();
  if (articolo.AsInteger("TOT") == 0) throw ErroreFastDDT(kNonCodificato);
  throw ErroreFastDDT("Articolo \"" + Codice + "\" non ancora sparato");
}

void TAgentFastDDT::ModificaQuantitaArticolo(const std::string& Codice, std::int32_t Quantita) {
  // O exactly as the rows hold it: a row of 2.5 is neither 2 nor "already 2".
  const double o = QuantitaNelDDT(Codice);
  const double w = Quantita;
  if (o == 0) NonAncoraSparato(operazione_.Db(), operazione_.GetTransaction(), Codice);
  if (w == o)
    throw ErroreFastDDT("Nel DDT è già stata riportata quantità " + FormattaQuantita(Quantita) +
                        " per l'articolo \"" + Codice + "\"");
  // Zero or less: the article leaves the note.
  if (Quantita <= 0) return StornaQuantita(Codice, o);

  Statement impegno(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kImpegnoArticolo);
  impegno.SetInt32("IDORDINE", ordine_.Id);
  impegno.SetString("CAUSALE", ordine_.Causale);
  impegno.SetString("CODICE", Codice);
  impegno.Execute();
  const double l = QuantitaEsatta(impegno, "QTA_EVADIBILE");
  impegno.Close();
  if (l < w - kMargine)
    throw ErroreFastDDT("La quantità massima evadibile per l'articolo \"" + Codice + "\" è " + MassimoIntero(l));
  if (o < w) {
    // The check above counts everything ordered, also what other notes
    // delivered; the commitment rows may hold less. Success only when the
    // note now holds W: else the whole change rolls back and the terminal
    // learns what the note could really hold.
    const double piazzata = RiversaQuantita(Codice, w - o);
    if (piazzata < w - o - kMargine)
      throw ErroreFastDDT("La quantità massima evadibile per l'articolo \"" + Codice + "\" è " +
                          MassimoIntero(o + piazzata));
  } else {
    StornaQuantita(Codice, o - w);
  }
}

void TAgentFastDDT::EliminaArticolo(const std::string& Codice) {
  const double o = QuantitaNelDDT(Codice);
  if (o == 0) NonAncoraSparato(operazione_.Db(), operazione_.GetTransaction(), Codice);
  StornaQuantita(Codice, o);
}

bool TAgentFastDDT::OrdineRimossoDalDDT() {
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kRigheOrdineNelDDT);
  st.SetInt32("IDDDT", ddt_.Id);
  st.SetInt32("IDORDINE", ordine_.Id);
  st.SetString("CAUSALE", ordine_.Causale);
  st.Execute();
  return st.AsInteger("TOT") == 0;
}

double TAgentFastDDT::RiversaQuantita(const std::string& Codice, double Q) {
  Database& db = operazione_.Db();
  Transaction& t = operazione_.GetTransaction();

  struct Impegno {
    std::int32_t id;
    double evadibile, evasa;
    std::int32_t riversamenti;
  };
  std::vector<Impegno> impegni;
  {
    Statement st(db, t, fastddt_sql::kImpegniDaRiversare);
    st.SetInt32("IDDDT", ddt_.Id);
    st.SetString("CAUSALE", ordine_.Causale);
    st.SetInt32("IDORDINE", ordine_.Id);
    st.SetString("CODICE", Codice);
    st.Open();
    while (st.Fetch())
      impegni.push_back({st.AsInteger("ID"), QuantitaEsatta(st, "QTA_EVADIBILE"), QuantitaEsatta(st, "QTA_EVASA"),
                         st.AsInteger("CONTA_RIVERSAMENTI")});
  }

  Statement rigaEsistente(db, t, fastddt_sql::kRigaDelMovOrd);
  Statement aumentaRiga(db, t, fastddt_sql::kAumentaRiga);
  Statement aumentaEvaso(db, t, fastddt_sql::kAumentaEvaso);
  double piazzata = 0;
  for (const Impegno& impegno : impegni) {
    if (Q <= kMargine) break;
    const double p = std::min(Q, impegno.evadibile);
    if (p <= 0) continue;
    if (impegno.evasa <= 0 || impegno.riversamenti <= 0) {
      Righe().PosizionaRigaArticolo(impegno.id, p, Codice);
    } else {
      rigaEsistente.SetInt32("IDDDT", ddt_.Id);
      rigaEsistente.SetInt32("IDMOVORD", impegno.id);
      rigaEsistente.Execute();
      if (rigaEsistente.Eof())
        throw ErroreFastDDT(
            "Impossibile matchare la riga ordine da evadere con la corrispondente evasione parziale nel DDT");
      const std::int32_t nriga = rigaEsistente.AsInteger("NRIGA");
      rigaEsistente.Close();
      try {
        aumentaRiga.SetDouble("QTA", p);
        aumentaRiga.SetInt32("IDDDT", ddt_.Id);
        aumentaRiga.SetInt32("NRIGA", nriga);
        aumentaRiga.Execute();
      } catch (const std::exception& e) {
        throw Avvolto("Fallito aggiornamento riga DDT n° " + std::to_string(nriga) + ":", e);
      }
    }
    try {
      aumentaEvaso.SetDouble("QUANTITAEVASA", p);
      aumentaEvaso.SetInt32("ID", impegno.id);
      aumentaEvaso.Execute();
    } catch (const std::exception& e) {
      throw Avvolto("Fallito aggiornamento mov. ord. ID " + std::to_string(impegno.id) + ":", e);
    }
    Q -= p;
    piazzata += p;
  }
  AggiornaTotaleImponibile();
  RicalcolaProgressivi(Codice);
  return piazzata;
}

void TAgentFastDDT::StornaQuantita(const std::string& Codice, double Q) {
  Database& db = operazione_.Db();
  Transaction& t = operazione_.GetTransaction();
  Statement riduciRiga(db, t, fastddt_sql::kRiduciRiga);
  Statement eliminaRiga(db, t, fastddt_sql::kEliminaRiga);
  Statement riduciEvaso(db, t, fastddt_sql::kRiduciEvaso);

  struct Riga {
    std::int32_t nriga;
    double quantita;
    std::int32_t movOrd;
  };
  std::vector<Riga> righe;
  {
    Statement st(db, t, fastddt_sql::kRigheDaStornare);
    st.SetInt32("IDDDT", ddt_.Id);
    st.SetString("CODICE", Codice);
    st.SetString("CAUSALE", ordine_.Causale);
    st.SetInt32("IDORDINE", ordine_.Id);
    st.Open();
    while (st.Fetch())
      righe.push_back({st.AsInteger("NRIGA"), QuantitaEsatta(st, "QUANTITAINCIFRE"), st.AsInteger("RIFMOVORD")});
  }

  bool eliminata = false;
  for (const Riga& riga : righe) {
    // A row that Q covers goes whole, and exactly what it held moves back.
    const bool tutta = Q >= riga.quantita - kMargine;
    const double p = tutta ? riga.quantita : Q;
    if (tutta) {
      try {
        eliminaRiga.SetInt32("IDDDT", ddt_.Id);
        eliminaRiga.SetInt32("NRIGA", riga.nriga);
        eliminaRiga.Execute();
      } catch (const std::exception& e) {
        throw Avvolto("Fallita eliminazione riga DDT n° " + std::to_string(riga.nriga) + ":", e);
      }
      eliminata = true;
    } else {
      try {
        riduciRiga.SetDouble("QUANTITAINCIFRE", p);
        riduciRiga.SetInt32("IDDDT", ddt_.Id);
        riduciRiga.SetInt32("NRIGA", riga.nriga);
        riduciRiga.Execute();
      } catch (const std::exception& e) {
        throw Avvolto("Fallito aggiornamento riga DDT n° " + std::to_string(riga.nriga) + ":", e);
      }
    }
    try {
      riduciEvaso.SetDouble("QUANTITAEVASA", p);
      riduciEvaso.SetInt32("ID", riga.movOrd);
      riduciEvaso.Execute();
    } catch (const std::exception& e) {
      throw Avvolto("Fallito aggiornamento mov. ord. ID " + std::to_string(riga.movOrd) + ":", e);
    }
    Q -= p;
    if (Q <= kMargine) break;
  }

  if (eliminata) {
    Statement ultima(db, t, fastddt_sql::kUltimaRiga);
    ultima.SetInt32("IDDDT", ddt_.Id);
    ultima.Execute();
    const std::int32_t n = ultima.AsInteger("NRIGA");
    ultima.Close();
    if (n >= 2) Righe().CompattaRighe(n);
  }
  AggiornaTotaleImponibile();
  RicalcolaProgressivi(Codice);
}

void TAgentFastDDT::AggiornaTotaleImponibile() {
  try {
    Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kTotaleImponibile);
    st.SetInt32("IDDDT", ddt_.Id);
    st.Execute();
  } catch (const std::exception& e) {
    throw Avvolto("Fallito aggiornamento totale imponibile DDT:", e);
  }
}

void TAgentFastDDT::RicalcolaProgressivi(const std::string& Codice) {
  try {
    TRicalcolatoreProgressivi ricalcolo(operazione_.Db(), operazione_.GetTransaction());
    ricalcolo.ImpostaMagazzinoPeriodo(ddt_.Magazzino, Date::Today());
    ricalcolo.AggiungiArticolo(Codice);
    ricalcolo.Calcola(false);
  } catch (const std::exception& e) {
    throw Avvolto("Fallito ricalcolo progressivi articolo:", e);
  }
}

}  // namespace corvan
