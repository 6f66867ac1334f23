/*
 * Turns SIGTERM and SIGINT into a value that a thread waits for, instead of an asynchronous
 * interruption: the constructor blocks both, and Attendi() collects them.
 */
#include "app/SegnaliArresto.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace corvan {

SegnaliArresto::SegnaliArresto() {
  sigemptyset(&arresto_);
  sigaddset(&arresto_, SIGTERM);
  sigaddset(&arresto_, SIGINT);
  // New threads inherit this mask, so the object must exist before other threads start; otherwise
  // one of them could take the signal by its default action.
  if (int e = pthread_sigmask(SIG_BLOCK, &arresto_, nullptr); e != 0)
    throw std::system_error(e, std::generic_category(), "Cannot block the stop signals");
}

int SegnaliArresto::Attendi() {
  for (;;) {
    int segnale = 0;
    int e = sigwait(&arresto_, &segnale);
    if (e == 0) return segnale;
    if (e != EINTR) throw std::system_error(e, std::generic_category(), "Cannot wait for the stop signals");
  }
}

const char* SegnaliArresto::Nome(int segnale) {
  switch (segnale) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "another signal";
  }
}

}  // namespace corvan
