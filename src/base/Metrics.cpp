#include "base/Metrics.h"

namespace corvan::metrics {
namespace {

std::atomic<bool> gAbilitate{true};

void Piu(std::atomic<std::uint64_t>& contatore, std::uint64_t quanto = 1) {
  contatore.fetch_add(quanto, std::memory_order_relaxed);
}

}  // namespace

std::size_t Secchio(double secondi) {
  for (std::size_t i = 0; i < kLimitiSecondi.size(); ++i)
    if (secondi <= kLimitiSecondi[i]) return i;
  return kLimitiSecondi.size();
}

void Istogramma::Osserva(std::chrono::nanoseconds durata) {
  const auto ns = durata.count() < 0 ? 0 : static_cast<std::uint64_t>(durata.count());
  Piu(secchi[Secchio(static_cast<double>(ns) / 1e9)]);
  Piu(sommaNs, ns);
  Piu(conteggio);
}

const char* Nome(LimiteCorpo limite) {
  switch (limite) {
    case LimiteCorpo::Dimensione: return "size";
    case LimiteCorpo::BudgetCliente: return "client_budget";
    case LimiteCorpo::Scadenza: return "deadline";
    default: return "other";
  }
}

const char* Nome(EsitoChiave esito) {
  switch (esito) {
    case EsitoChiave::Registrata: return "recorded";
    case EsitoChiave::Ripetuta: return "replayed";
    case EsitoChiave::InCorso: return "in_progress";
    case EsitoChiave::AltroCorpo: return "mismatch";
    case EsitoChiave::Invalida: return "invalid";
    case EsitoChiave::EsitoIgnoto: return "outcome_unknown";
    case EsitoChiave::NonDisponibile: return "unavailable";
    case EsitoChiave::NonProtetta: return "unprotected";
    default: return "other";
  }
}

const char* Nome(LimiteConnessione limite) {
  switch (limite) {
    case LimiteConnessione::PerIndirizzo: return "per_address";
    case LimiteConnessione::RichiesteInCorso: return "requests_in_flight";
    default: return "other";
  }
}

Contatori& Processo() {
  static Contatori contatori;
  return contatori;
}

void Abilita(bool si) { gAbilitate.store(si); }
bool Abilitate() { return gAbilitate.load(std::memory_order_relaxed); }

void Attacco(std::chrono::nanoseconds durata, bool riuscito) {
  if (!Abilitate()) return;
  if (riuscito)
    Processo().attacchi.Osserva(durata);
  else
    Piu(Processo().attacchiFalliti);
}

void AttesaBlocco(std::chrono::nanoseconds durata, bool scaduta) {
  if (!Abilitate()) return;
  Piu(Processo().attesePerChiave);
  Piu(Processo().attesaPerChiaveNs, durata.count() < 0 ? 0 : static_cast<std::uint64_t>(durata.count()));
  if (scaduta) Piu(Processo().scadutePerChiave);
}

void LoginRallentato() {
  if (Abilitate()) Piu(Processo().loginRallentati);
}

void CorpoRifiutato(LimiteCorpo limite) {
  if (Abilitate() && limite < LimiteCorpo::Numero_) Piu(Processo().corpiRifiutati[static_cast<std::size_t>(limite)]);
}

void ConnessioneRifiutata(LimiteConnessione limite) {
  if (Abilitate() && limite < LimiteConnessione::Numero_)
    Piu(Processo().connessioniRifiutate[static_cast<std::size_t>(limite)]);
}

void RigheLogPerse(std::uint64_t quante) { Piu(Processo().righeLogPerse, quante); }
void AccessoStatoFallito() { Piu(Processo().accessiStatoFalliti); }
void AccessoStatoRallentato() { Piu(Processo().accessiStatoRallentati); }
void Chiave(EsitoChiave esito) {
  if (Abilitate() && esito < EsitoChiave::Numero_) Piu(Processo().chiavi[static_cast<std::size_t>(esito)]);
}

}  // namespace corvan::metrics
