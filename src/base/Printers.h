#pragma once
// The printers installed on the service machine, as the label printing sees
// them: find one by name, letter case ignored; tell whether it takes raw data
// (bytes passed to the device unchanged); send one raw job of given bytes.
//
// One job is one label. A job that fails before it is complete is cancelled,
// never ended, so no half label reaches the device.
//
// Implementations must be thread-safe: several requests may print at once.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvan {

class Printers {
 public:
  virtual ~Printers() = default;

  // The installed printer's own name when one matches `nome` without regard to
  // letter case; nullopt when none does.
  virtual std::optional<std::string> Find(std::string_view nome) = 0;

  // Whether the printer (its own name, as Find gave it) passes raw data to
  // its device unchanged.
  virtual bool TakesRawData(const std::string& stampante) = 0;

  // Sends `dati` as one raw job named `titolo`. Throws PrintError when the
  // job cannot be sent whole; a job already open is then cancelled.
  virtual void PrintRaw(const std::string& stampante, const std::string& titolo, std::string_view dati) = 0;
};

class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The printers in force for the process. Until some are installed, none: every
// lookup finds nothing.
Printers& CurrentPrinters();
// Installs `stampanti` for the whole process (start-up, or a test's fixture).
void SetPrinters(std::shared_ptr<Printers> stampanti);

}  // namespace corvan
