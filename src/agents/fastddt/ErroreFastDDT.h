#pragma once
// Failures of the fast delivery note worded for the terminal. A failure that
// wraps another (a prefix, CR, the wrapped text) remembers whether the wrapped
// one was a clash with another terminal's open work on the same rows, so an
// operation can tell a clash, worth trying again, from any other failure.
// Pure; thread-safe.

#include <exception>
#include <stdexcept>
#include <string>

namespace corvan {

class ErroreFastDDT : public std::runtime_error {
 public:
  explicit ErroreFastDDT(const std::string& messaggio, bool conflitto = false)
      : std::runtime_error(messaggio), conflitto_(conflitto) {}
  bool Conflitto() const { return conflitto_; }

 private:
  bool conflitto_;
};

// `prefisso` CR + the text of `causa`, a clash when `causa` is one.
ErroreFastDDT Avvolto(const std::string& prefisso, const std::exception& causa);

// True when `e` (or what it wraps) met rows another transaction holds or has
// changed since this one began: a lock or update conflict, a deadlock, or a
// row key written meanwhile by another terminal.
bool ConflittoConAltroTerminale(const std::exception& e);

}  // namespace corvan
