#pragma once
// Printers for tests: a list of installed printers given in advance, each
// taking raw data or not, that records every job instead of printing it and
// can be told to fail the next job. Installed for the process while a
// ScopedStampanti lives, none afterwards. Thread-safe.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Printers.h"

namespace corvan::test {

class ScriptedPrinters : public Printers {
 public:
  struct Lavoro {
    std::string stampante;
    std::string titolo;
    std::string dati;
  };

  void Installa(const std::string& nome, bool datiGrezzi);
  void Rimuovi(const std::string& nome);
  void FallisciProssimo(bool fallisci = true);

  std::optional<std::string> Find(std::string_view nome) override;
  bool TakesRawData(const std::string& stampante) override;
  void PrintRaw(const std::string& stampante, const std::string& titolo, std::string_view dati) override;

  std::vector<Lavoro> Lavori() const;

 private:
  struct Installata {
    std::string nome;
    bool datiGrezzi;
  };
  mutable std::mutex lock_;
  std::vector<Installata> installate_;
  std::vector<Lavoro> lavori_;
  bool fallisci_ = false;
};

// Makes a new ScriptedPrinters the process's printers for the life of this object.
class ScopedStampanti {
 public:
  ScopedStampanti();
  ~ScopedStampanti();
  ScopedStampanti(const ScopedStampanti&) = delete;
  ScopedStampanti& operator=(const ScopedStampanti&) = delete;

  ScriptedPrinters& operator*() const { return *stampanti_; }
  ScriptedPrinters* operator->() const { return stampanti_.get(); }

 private:
  std::shared_ptr<ScriptedPrinters> stampanti_;
};

}  // namespace corvan::test
