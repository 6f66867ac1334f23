#include <iostream>

#include "app/Operazioni.h"
#include "app/Service.h"

int main(int argc, char** argv) {
  auto modo = corvan::LeggiModoAvvio(argc, argv);
  if (!modo) {
    std::cerr << corvan::kUsoAvvio << std::endl;
    return 2;
  }
  if (*modo == corvan::ModoAvvio::HashPassword) return corvan::StampaHashPassword(std::cin, std::cout, std::cerr);
  return corvan::RunService(*modo);
}
