#pragma once
// A raw queue on the private CUPS scheduler of scripts/cups-server.sh, whose
// device is a socket this object listens on: every job the scheduler sends
// arrives as one connection, kept byte for byte. The queue is deleted and the
// listener stopped when the object goes.
//
// SchedulerDiProva() is the scheduler's address (CORVAN_CUPS_SERVER), or
// nullopt when no private scheduler runs: the tests then skip.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvan::test {

std::optional<std::string> SchedulerDiProva();

class CodaCupsDiProva {
 public:
  // Creates queue `nome` (enabled, accepting jobs, no driver) on `scheduler`.
  CodaCupsDiProva(std::string scheduler, std::string nome);
  ~CodaCupsDiProva();
  CodaCupsDiProva(const CodaCupsDiProva&) = delete;
  CodaCupsDiProva& operator=(const CodaCupsDiProva&) = delete;

  // The queue stops accepting jobs.
  void RifiutaLavori();
  // The jobs received so far, once `n` have arrived or the time ran out.
  std::vector<std::string> Lavori(std::size_t n, std::chrono::milliseconds attesa = std::chrono::seconds(30));

 private:
  void Ascolta();

  std::string scheduler_;
  std::string nome_;
  int socket_ = -1;
  std::atomic<bool> fine_{false};
  std::thread ascolto_;
  std::mutex lock_;
  std::condition_variable arrivato_;
  std::vector<std::string> lavori_;
};

}  // namespace corvan::test
