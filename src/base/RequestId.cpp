/*
 * Makes request ids and keeps the calling thread's current one. NewRequestId turns a process-wide
 * counter into hex text and leaves the thread's id alone; a RequestIdScope installs an id and
 * restores the former one when it ends. Nested scopes must therefore end in reverse order, on the
 * thread that made them.
 */
#include "base/RequestId.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>

namespace corvan {
namespace {

thread_local char tCorrente[kRequestIdDigits];
thread_local std::size_t tLunghezza = 0;

// A counter scrambled by a bijective mixer under a random key: unique for the
// life of the process, and not a visible sequence.
std::uint64_t Mescola(std::uint64_t x) {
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

void Imposta(const char* testo, std::size_t lunghezza) {
  // The cap also bounds tLunghezza, so the constructor's copy into precedente_ fits.
  lunghezza = std::min(lunghezza, kRequestIdDigits);
  std::copy_n(testo, lunghezza, tCorrente);
  tLunghezza = lunghezza;
}

}  // namespace

std::string NewRequestId() {
  static std::atomic<std::uint64_t> contatore{0};
  static constexpr char kCifre[] = "0123456789abcdef";
  // Relaxed order is enough: only the increment must be atomic, giving each call its own number.
  std::uint64_t valore = Mescola(contatore.fetch_add(1, std::memory_order_relaxed) ^ Chiave());
  std::string testo(kRequestIdDigits, '0');
  // Filled from the last digit back, four bits each: 0x2f gives "2f" after fourteen zeros.
  for (std::size_t i = kRequestIdDigits; i-- > 0; valore >>= 4) testo[i] = kCifre[valore & 0xf];
  return testo;
}

std::string_view CurrentRequestId() { return {tCorrente, tLunghezza}; }

RequestIdScope::RequestIdScope(std::string_view id) : lunghezzaPrecedente_(tLunghezza) {
  // Saved first, because Imposta overwrites the thread's buffer.
  std::copy_n(tCorrente, tLunghezza, precedente_);
  Imposta(id.data(), id.size());
}

RequestIdScope::~RequestIdScope() { Imposta(precedente_, lunghezzaPrecedente_); }

}  // namespace corvan
