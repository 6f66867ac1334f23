#pragma once
// A process of the test helper tests/helpers/TurnoDiProva.cpp: it takes one
// turn in a turns database, says "PRESO", holds the turn until a line comes on
// its input (then says "RILASCIATO") or its seconds run out, and is killed
// (SIGKILL) when the object goes, as a service process that dies would be.

#include <sys/types.h>

#include <string>

namespace corvan::test {

class DetentoreTurno {
 public:
  // `exe`: the helper's path; `connessione`: the turns database as the
  // helper attaches it; `secondi`: how long it waits for the turn.
  DetentoreTurno(const std::string& exe, const std::string& connessione, const std::string& utente,
                 const std::string& password, const std::string& chiave, int secondi);
  ~DetentoreTurno();
  DetentoreTurno(const DetentoreTurno&) = delete;
  DetentoreTurno& operator=(const DetentoreTurno&) = delete;

  // Reads its output until `testo` shows up (true), it ends, or 30 s pass.
  bool Attendi(const std::string& testo);
  // Asks it to give the turn back.
  void Rilascia();
  // Kills it now (SIGKILL) and waits for it.
  void Uccidi();
  // What it wrote so far.
  const std::string& Uscita() const { return uscita_; }

 private:
  pid_t pid_ = -1;
  int scrivi_ = -1;
  int leggi_ = -1;
  std::string uscita_;
};

}  // namespace corvan::test
