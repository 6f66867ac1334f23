/*
 * Blocks the stop signals and SIGHUP, then takes them synchronously, so no code runs inside a
 * signal handler. The stop signals are taken by sigwait in Wait(), with a signalfd that only
 * announces them; SIGHUP is read from its own signalfd by a thread. That thread sleeps in poll on
 * two descriptors, the signalfd and an eventfd through which EndHangup wakes it to finish.
 */
#include "app/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace corvan {

StopSignals::StopSignals() {
  sigemptyset(&arresto_);
  sigaddset(&arresto_, SIGTERM);
  sigaddset(&arresto_, SIGINT);
  // pthread_sigmask returns the error number and does not set errno, hence `e` in the exception.
  if (int e = pthread_sigmask(SIG_BLOCK, &arresto_, nullptr); e != 0)
    throw std::system_error(e, std::generic_category(), "Cannot block the stop signals");
  sigemptyset(&rilascio_);
  sigaddset(&rilascio_, SIGHUP);
  if (int e = pthread_sigmask(SIG_BLOCK, &rilascio_, nullptr); e != 0)
    throw std::system_error(e, std::generic_category(), "Cannot block SIGHUP");
}

StopSignals::~StopSignals() {
  // The thread polls the descriptors closed below, so it has to be joined first.
  EndHangup();
  if (rilascioFd_ != -1) close(rilascioFd_);
  if (fermaRilascio_ != -1) close(fermaRilascio_);
  if (descrittore_ != -1) close(descrittore_);
}

void StopSignals::EndHangup() noexcept {
  // Makes a second call, or one without OnHangup before it, do nothing: the destructor calls this
  // again after an explicit call.
  if (!rilascio_thread_.joinable()) return;
  const std::uint64_t uno = 1;
  if (write(fermaRilascio_, &uno, sizeof uno) < 0) {
    // An eventfd write fails only on overflow: it is readable already.
  }
  rilascio_thread_.join();
}

void StopSignals::OnHangup(std::function<void()> handler) {
  if (rilascio_thread_.joinable()) throw std::system_error(EBUSY, std::generic_category(), "SIGHUP handled already");
  rilascioFd_ = signalfd(-1, &rilascio_, SFD_CLOEXEC);
  if (rilascioFd_ == -1) throw std::system_error(errno, std::generic_category(), "Cannot wait for SIGHUP");
  fermaRilascio_ = eventfd(0, EFD_CLOEXEC);
  if (fermaRilascio_ == -1) throw std::system_error(errno, std::generic_category(), "Cannot wait for SIGHUP");
  rilascio_thread_ = std::thread([this, handler = std::move(handler)] {
    for (;;) {
      pollfd p[2] = {{rilascioFd_, POLLIN, 0}, {fermaRilascio_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before SIGHUP: when both are ready the thread ends without another run of the
      // handler.
      if (p[1].revents != 0) return;
      if (p[0].revents == 0) continue;
      signalfd_siginfo info{};
      // Reading takes the pending SIGHUP; left unread, it would make poll return at once again.
      if (read(rilascioFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      handler();
    }
  });
}

int StopSignals::Descriptor() {
  if (descrittore_ == -1) {
    // Made on the first call and kept for later ones. Polling it does not consume the signal,
    // which stays pending for sigwait.
    descrittore_ = signalfd(-1, &arresto_, SFD_CLOEXEC);
    if (descrittore_ == -1)
      throw std::system_error(errno, std::generic_category(), "Cannot wait for the stop signals");
  }
  return descrittore_;
}

int StopSignals::Wait() {
  for (;;) {
    int segnale = 0;
    int e = sigwait(&arresto_, &segnale);
    if (e == 0) return segnale;
    if (e != EINTR) throw std::system_error(e, std::generic_category(), "Cannot wait for the stop signals");
  }
}

const char* StopSignals::Name(int segnale) {
  switch (segnale) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "another signal";
  }
}

}  // namespace corvan
