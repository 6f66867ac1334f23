/*
 * Takes SIGTERM and SIGINT synchronously instead of through a handler. The constructor blocks the
 * set that the descriptor and Wait() later use, so both watch exactly the blocked signals. The
 * descriptor only reports readiness; Wait() consumes the signal.
 */
#include "app/StopSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace corvan {

StopSignals::StopSignals() {
  sigemptyset(&arresto_);
  sigaddset(&arresto_, SIGTERM);
  sigaddset(&arresto_, SIGINT);
  if (int e = pthread_sigmask(SIG_BLOCK, &arresto_, nullptr); e != 0)
    throw std::system_error(e, std::generic_category(), "Cannot block the stop signals");
}

StopSignals::~StopSignals() {
  if (descrittore_ != -1) close(descrittore_);
}

int StopSignals::Descriptor() {
  // Created on first use; the object owns it and closes it, so callers must not.
  if (descrittore_ == -1) {
    descrittore_ = signalfd(-1, &arresto_, SFD_CLOEXEC);
    if (descrittore_ == -1)
      throw std::system_error(errno, std::generic_category(), "Cannot wait for the stop signals");
  }
  return descrittore_;
}

int StopSignals::Wait() {
  for (;;) {
    int segnale = 0;
    // sigwait returns its error number rather than setting errno.
    int e = sigwait(&arresto_, &segnale);
    if (e == 0) return segnale;
    if (e != EINTR) throw std::system_error(e, std::generic_category(), "Cannot wait for the stop signals");
  }
}

const char* StopSignals::Name(int segnale) {
  switch (segnale) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "another signal";
  }
}

}  // namespace corvan
