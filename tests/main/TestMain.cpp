// The test programs' main. Under AddressSanitizer the leak check runs here,
// after the database engine has been shut down, instead of at exit. The leak
// checker reads the dynamic thread-local storage of every live thread, and on
// this system it misreads that of the engine's own threads (which it loads as
// a plugin) and crashes ("Tracer caught signal 11") after all tests have
// passed. At exit those threads are mostly gone already, so the crash came
// only now and then; here they are ended first, every time.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <ibase.h>
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int esito = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Detaches what is left and stops the engine's threads, within 10 s.
  fb_shutdown(10000, fb_shutrsn_app_stopped);
  // Reports and ends the process on a leak; afterwards the check at exit is off.
  __lsan_do_leak_check();
#endif
  return esito;
}
