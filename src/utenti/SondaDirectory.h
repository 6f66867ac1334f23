#pragma once
// The readiness probe of the user directory: attaches to it where the
// service settings say it is, reads one row of UTENTI and detaches. It is
// strict: it never creates a database, never tries other places, never shows
// an operator notice or asks the prompt.
//
// A probe runs on a thread of its own and its caller waits at most the bound
// it gives; a probe that outlasts the bound is left to finish (the attach has
// its own connect time-out) and callers that come meanwhile wait for it rather
// than start another, so at most one probe runs at a time. Thread-safe.

#include <chrono>
#include <string>

namespace corvan {

struct EsitoSonda {
  bool pronto = false;
  // Why not: the database's own message, or what is missing in the settings.
  // Never holds the password.
  std::string motivo;
};

class SondaDirectory {
 public:
  static constexpr std::chrono::milliseconds kAttesaPredefinita{3000};

  // Attaches and reads now, on the calling thread.
  static EsitoSonda Verifica();
  // Verifica() on a probe thread, waiting at most `attesa` for its answer.
  static EsitoSonda VerificaEntro(std::chrono::milliseconds attesa = kAttesaPredefinita);
  // For the stop: waits at most `attesa` for a probe still running, then
  // joins its thread, so that no probe is attached while the process ends.
  // False when a probe was still running at the bound (it is left to finish).
  static bool AttendiFine(std::chrono::milliseconds attesa);
};

}  // namespace corvan
