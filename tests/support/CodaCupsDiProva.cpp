#include "support/CodaCupsDiProva.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace corvan::test {
namespace {

// Runs a CUPS command-line tool; the arguments are the test's own names.
void Esegui(const std::string& comando) {
  if (std::system((comando + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + comando);
}

}  // namespace

std::optional<std::string> SchedulerDiProva() {
  const char* valore = std::getenv("CORVAN_CUPS_SERVER");
  if (!valore || !*valore) return std::nullopt;
  return std::string(valore);
}

CodaCupsDiProva::CodaCupsDiProva(std::string scheduler, std::string nome)
    : scheduler_(std::move(scheduler)), nome_(std::move(nome)) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen for the test queue");
  // The queue first: a scheduler that refuses it fails the test with its
  // message, with no listening thread left behind (the socket already takes
  // connections into its backlog).
  try {
    Esegui("lpadmin -h '" + scheduler_ + "' -p '" + nome_ + "' -E -v 'socket://127.0.0.1:" +
           std::to_string(ntohs(a.sin_port)) + "'");
  } catch (...) {
    ::close(socket_);
    throw;
  }
  ascolto_ = std::thread([this] { Ascolta(); });
}

CodaCupsDiProva::~CodaCupsDiProva() {
  // Run without Esegui(), whose throw on failure must not leave a destructor.
  std::system(("lpadmin -h '" + scheduler_ + "' -x '" + nome_ + "' >/dev/null 2>&1").c_str());
  fine_ = true;
  ascolto_.join();
  ::close(socket_);
}

void CodaCupsDiProva::RifiutaLavori() { Esegui("cupsreject -h '" + scheduler_ + "' '" + nome_ + "'"); }

void CodaCupsDiProva::Ascolta() {
  while (!fine_) {
    pollfd p{socket_, POLLIN, 0};
    // Gives up after 100 ms without a connection, so the loop looks at fine_ again and the
    // destructor's join() can return.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int c = ::accept(socket_, nullptr, nullptr);
    if (c < 0) continue;
    std::string dati;
    char buffer[4096];
    for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;) dati.append(buffer, static_cast<std::size_t>(n));
    ::close(c);
    // A backend that only probes the device sends nothing.
    if (dati.empty()) continue;
    {
      std::lock_guard lock(lock_);
      lavori_.push_back(std::move(dati));
    }
    arrivato_.notify_all();
  }
}

std::vector<std::string> CodaCupsDiProva::Lavori(std::size_t n, std::chrono::milliseconds attesa) {
  std::unique_lock lock(lock_);
  arrivato_.wait_for(lock, attesa, [&] { return lavori_.size() >= n; });
  // A copy made under the lock; after a timeout it may hold fewer than `n` jobs, and it can also
  // hold more.
  return lavori_;
}

}  // namespace corvan::test
