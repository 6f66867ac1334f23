#include "base/IdRichiesta.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>

namespace corvan {
namespace {

thread_local std::string tCorrente;

// A counter scrambled by a bijective mixer under a random key: unique for the
// life of the process, and not a visible sequence.
std::uint64_t Mescola(std::uint64_t x) {
  // Each step can be undone modulo 2^64, so different counter values give different ids; an even
  // multiplier would break that.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t Chiave() {
  static const std::uint64_t chiave = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  return chiave;
}

}  // namespace

std::string NuovoIdRichiesta() {
  static std::atomic<std::uint64_t> contatore{0};
  const std::uint64_t n = contatore.fetch_add(1, std::memory_order_relaxed);
  char testo[17];
  std::snprintf(testo, sizeof testo, "%016llx", static_cast<unsigned long long>(Mescola(n ^ Chiave())));
  return testo;
}

const std::string& IdRichiestaCorrente() { return tCorrente; }

IdRichiestaInCorso::IdRichiestaInCorso(const std::string& id) : precedente_(std::move(tCorrente)) { tCorrente = id; }

IdRichiestaInCorso::~IdRichiestaInCorso() { tCorrente = std::move(precedente_); }

}  // namespace corvan
