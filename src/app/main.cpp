/*
 * Chooses what the process does from its command line and turns the outcome into the exit code.
 * Help and version are answered here, while password hashing and the service run in functions
 * whose result is returned as is.
 */
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string_view>

#include "app/Operations.h"
#include "app/Service.h"
#include "base/ErrorTypeName.h"
#include "Version.h"

int main(int argc, char** argv) {
  try {
    auto modo = corvan::LeggiModoAvvio(argc, argv);
    if (!modo) {
      // Unknown arguments put the usage on standard error with code 2, distinct from the 1 of a
      // failed run.
      std::cerr << corvan::kUsoAvvio << std::flush;
      return 2;
    }
    switch (*modo) {
      case corvan::ModoAvvio::Aiuto:
        std::cout << corvan::kUsoAvvio << std::flush;
        return 0;
      case corvan::ModoAvvio::Versione:
        std::cout << "corvantermsrv " CORVAN_VERSION_TEXT << std::endl;
        return 0;
      case corvan::ModoAvvio::HashPassword:
        if (isatty(STDIN_FILENO)) return corvan::ChiediHashPassword(STDIN_FILENO, std::cout, std::cerr);
        return corvan::StampaHashPassword(std::cin, std::cout, std::cerr);
      // Console and Servizio both come here; RunService tells them apart by the mode.
      default:
        return corvan::RunService(*modo);
    }
  } catch (const std::exception& e) {
    // Only what fails outside the service's own guard reaches here.
    std::cout << corvan::ErrorTypeName(e) << ": " << corvan::ErrorMessage(e) << std::endl;
  } catch (...) {
    std::cout << corvan::CurrentErrorTypeName() << ": Unknown error" << std::endl;
  }
  // As after any printed failure: 1 for a service, so that its supervisor sees it.
  return (argc == 2 && std::string_view(argv[1]) == "--servizio") ? 1 : 0;
}
