#include <iostream>

#include "app/Service.h"

int main(int argc, char** argv) {
  auto modo = corvan::LeggiModoAvvio(argc, argv);
  if (!modo) {
    std::cerr << corvan::kUsoAvvio << std::endl;
    return 2;
  }
  return corvan::RunService(*modo);
}
