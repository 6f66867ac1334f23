#include "base/Printers.h"

#include <mutex>

namespace corvan {
namespace {

class NessunaStampante : public Printers {
 public:
  std::optional<std::string> Find(std::string_view) override { return std::nullopt; }
  bool TakesRawData(const std::string&) override { return false; }
  void PrintRaw(const std::string&, const std::string&, std::string_view) override {
    throw PrintError("Nessuna stampante installata");
  }
};

std::mutex gLock;
std::shared_ptr<Printers> gStampanti = std::make_shared<NessunaStampante>();

std::shared_ptr<Printers> Installate() {
  std::lock_guard lock(gLock);
  return gStampanti;
}

// What CurrentPrinters() hands out: each call goes to the printers installed
// at that moment, kept alive until the call returns, so printers replaced while
// a request is using them are not destroyed under that request.
class ForwardingPrinters : public Printers {
 public:
  std::optional<std::string> Find(std::string_view nome) override { return Installate()->Find(nome); }
  bool TakesRawData(const std::string& stampante) override {
    return Installate()->TakesRawData(stampante);
  }
  void PrintRaw(const std::string& stampante, const std::string& titolo, std::string_view dati) override {
    Installate()->PrintRaw(stampante, titolo, dati);
  }
};

}  // namespace

Printers& CurrentPrinters() {
  static ForwardingPrinters forwarding;
  return forwarding;
}

void SetPrinters(std::shared_ptr<Printers> stampanti) {
  std::lock_guard lock(gLock);
  gStampanti = stampanti ? std::move(stampanti) : std::make_shared<NessunaStampante>();
}

}  // namespace corvan
