// The test programs' main. Under AddressSanitizer the leak check runs here,
// once every test is over and the database engine's threads sit idle, instead
// of at exit: at exit the engine's client library shuts those threads down from
// its own destructors, and the leak checker, stopping every thread to read its
// stack while one of them is being torn down, can crash ("Tracer caught
// signal 11") after all tests have passed.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int esito = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Reports and ends the process on a leak; afterwards the check at exit is off.
  __lsan_do_leak_check();
#endif
  return esito;
}
