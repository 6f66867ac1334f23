// A second process for the tests of turns across processes: takes one turn in
// a turns database and holds it until a line (or end of file) arrives on
// standard input, or until it is killed.
//
//   corvan_turno_prova <connection string> <user> <password> <key> <seconds>
//
// Prints "PRESO" once it holds the turn, or "SCADUTO" when the wait ran out,
// then "RILASCIATO" after giving it back. Exit 0, or 2 on a failure.

#include <iostream>
#include <string>

#include "db/DbError.h"
#include "db/turni/TurnDatabase.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: corvan_turno_prova <connection> <user> <password> <key> <seconds>\n";
    return 2;
  }
  try {
    corvan::TurnPlace luogo;
    luogo.connection = argv[1];
    luogo.params = {std::string("user_name=") + argv[2], std::string("password=") + argv[3]};
    corvan::TurnDatabase turno = corvan::TurnDatabase::Take(luogo, argv[4], std::stoi(argv[5]));
    std::cout << (turno ? "PRESO" : "SCADUTO") << std::endl;
    std::string riga;
    std::getline(std::cin, riga);
    turno.Release();
    std::cout << "RILASCIATO" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout << "ERRORE " << e.what() << std::endl;
    return 2;
  }
}
