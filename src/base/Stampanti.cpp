#include "base/Stampanti.h"

#include <mutex>

namespace corvan {
namespace {

class NessunaStampante : public Stampanti {
 public:
  std::optional<std::string> Trova(std::string_view) override { return std::nullopt; }
  bool AccettaDatiGrezzi(const std::string&) override { return false; }
  void StampaGrezzo(const std::string&, const std::string&, std::string_view) override {
    throw ErroreStampa("Nessuna stampante installata");
  }
};

std::mutex gLock;
std::shared_ptr<Stampanti> gStampanti = std::make_shared<NessunaStampante>();

std::shared_ptr<Stampanti> Installate() {
  std::lock_guard lock(gLock);
  return gStampanti;
}

// What StampantiCorrenti() hands out: each call goes to the printers installed
// at that moment, kept alive until the call returns, so printers replaced while
// a request is using them are not destroyed under that request.
class Inoltro : public Stampanti {
 public:
  std::optional<std::string> Trova(std::string_view nome) override { return Installate()->Trova(nome); }
  bool AccettaDatiGrezzi(const std::string& stampante) override {
    return Installate()->AccettaDatiGrezzi(stampante);
  }
  void StampaGrezzo(const std::string& stampante, const std::string& titolo, std::string_view dati) override {
    Installate()->StampaGrezzo(stampante, titolo, dati);
  }
};

}  // namespace

Stampanti& StampantiCorrenti() {
  static Inoltro inoltro;
  return inoltro;
}

void SetStampanti(std::shared_ptr<Stampanti> stampanti) {
  std::lock_guard lock(gLock);
  gStampanti = stampanti ? std::move(stampanti) : std::make_shared<NessunaStampante>();
}

}  // namespace corvan
