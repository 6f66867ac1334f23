#include <exception>
#include <iostream>
#include <string_view>

#include "app/Operazioni.h"
#include "app/Service.h"
#include "base/ErrorTypeName.h"

int main(int argc, char** argv) {
  try {
    auto modo = corvan::LeggiModoAvvio(argc, argv);
    if (!modo) {
      std::cerr << corvan::kUsoAvvio << std::endl;
      return 2;
    }
    if (*modo == corvan::ModoAvvio::HashPassword) return corvan::StampaHashPassword(std::cin, std::cout, std::cerr);
    return corvan::RunService(*modo);
  } catch (const std::exception& e) {
    // Only what fails outside the service's own guard reaches here.
    std::cout << corvan::ErrorTypeName(e) << ": " << corvan::ErrorMessage(e) << std::endl;
  } catch (...) {
    std::cout << corvan::CurrentErrorTypeName() << ": Unknown error" << std::endl;
  }
  // As after any printed failure: 1 for a service, so that its supervisor sees it.
  return (argc == 2 && std::string_view(argv[1]) == "--servizio") ? 1 : 0;
}
