#include "base/OperatorDesk.h"

#include <mutex>

#include "base/ServiceLog.h"

namespace corvan {
namespace {

// With nobody to ask: notices go to the service log, prompts are cancelled.
class LogOnlyDesk : public OperatorDesk {
 public:
  void Notice(const std::string& text) override { ServiceLog().notice("Avviso all'operatore: " + text); }
  std::optional<ServerAndDisk> AskServerAndDisk(const std::string& title, const std::string&) override {
    ServiceLog().notice("Richiesta all'operatore annullata (nessun operatore): " + title);
    return std::nullopt;
  }
};

std::mutex gDeskLock;
std::shared_ptr<OperatorDesk> gDesk;

std::shared_ptr<OperatorDesk> InstalledDesk() {
  std::lock_guard lock(gDeskLock);
  if (!gDesk) gDesk = std::make_shared<LogOnlyDesk>();
  return gDesk;
}

// What CurrentOperatorDesk() hands out: each call goes to the desk installed at
// that moment, which it keeps alive until the call returns, so a desk replaced
// while a request is still talking to it is not destroyed under that request.
class ForwardingDesk : public OperatorDesk {
 public:
  void Notice(const std::string& text) override { InstalledDesk()->Notice(text); }
  std::optional<ServerAndDisk> AskServerAndDisk(const std::string& title, const std::string& label) override {
    return InstalledDesk()->AskServerAndDisk(title, label);
  }
};

}  // namespace

OperatorDesk& CurrentOperatorDesk() {
  static ForwardingDesk forwarding;
  return forwarding;
}

void SetOperatorDesk(std::shared_ptr<OperatorDesk> desk) {
  std::lock_guard lock(gDeskLock);
  gDesk = desk ? std::move(desk) : std::make_shared<LogOnlyDesk>();
}

}  // namespace corvan
