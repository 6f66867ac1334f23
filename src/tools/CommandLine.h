#pragma once
// What the repair commands share: their command-line rules and how they
// attach to a company database.
//
// Command line: "--name VALUE" or "--name=VALUE" for an option with a value,
// each at most once; "--name" for a switch; "-h" or "--help" for the usage;
// "--version" for the version; "--" ends the options; every other word is positional. A wrong line throws
// ArgumentError, which the commands report with their usage and exit
// status 2.

#include <charconv>
#include <exception>
#include <iostream>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "Version.h"

namespace corvan {

struct ArgumentError {
  std::string message;
};

struct CommandLine {
  std::map<std::string, std::string> values;  // options given, by name ("--database")
  std::set<std::string> switches;             // switches given
  std::vector<std::string> positional;
  bool help = false;
  bool version = false;

  const std::string* Value(const std::string& nome) const {
    auto it = values.find(nome);
    return it == values.end() ? nullptr : &it->second;
  }
};

// Reads argv[1..]; `conValore` names the options with a value, `interruttori`
// the switches. Stops at "-h"/"--help" with `aiuto` set, at "--version" with
// `versione` set.
inline CommandLine ReadCommandLine(int argc, char** argv, std::initializer_list<std::string_view> conValore,
                                    std::initializer_list<std::string_view> interruttori = {}) {
  CommandLine riga;
  bool soloPosizionali = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (soloPosizionali || arg.empty() || arg[0] != '-') {
      riga.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      soloPosizionali = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      riga.help = true;
      return riga;
    }
    if (arg == "--version") {
      riga.version = true;
      return riga;
    }
    std::string nome(arg), valore;
    bool conUguale = false;
    if (auto uguale = arg.find('='); uguale != std::string_view::npos) {
      nome = arg.substr(0, uguale);
      valore = arg.substr(uguale + 1);
      conUguale = true;
    }
    bool interruttore = false;
    for (std::string_view s : interruttori) interruttore = interruttore || s == nome;
    bool opzione = false;
    for (std::string_view s : conValore) opzione = opzione || s == nome;
    if (interruttore && !conUguale) {
      if (!riga.switches.insert(nome).second) throw ArgumentError{nome + " indicata due volte"};
      continue;
    }
    if (!opzione) throw ArgumentError{interruttore ? nome + " non vuole un valore" : "opzione sconosciuta: " + nome};
    if (!conUguale) {
      if (i + 1 >= argc) throw ArgumentError{nome + " vuole un valore"};
      valore = argv[++i];
    }
    if (!riga.values.emplace(nome, valore).second) throw ArgumentError{nome + " indicata due volte"};
  }
  return riga;
}

// The value of option `nome` as a whole number from 0 to the largest 32-bit
// one.
inline std::int32_t ReadNumberOption(const std::string& nome, std::string_view testo) {
  std::int32_t valore = 0;
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
  if (testo.empty() || errore != std::errc() || fine != testo.data() + testo.size() || valore < 0)
    throw ArgumentError{nome + " vuole un numero intero da 0 a " +
                          std::to_string(std::numeric_limits<std::int32_t>::max()) + ", non '" + std::string(testo) +
                          "'"};
  return valore;
}

// SYSDBA's password: ISC_PASSWORD when set, else the service's setting.
inline std::string AdministratorPassword() {
  const char* ambiente = std::getenv("ISC_PASSWORD");
  if (ambiente != nullptr && *ambiente != '\0') return ambiente;
  return AdminPassword();
}

// `percorso` (a file or a connection string) attached as the administrator.
// Throws DbError with Firebird's message.
inline Database OpenAsAdministrator(const std::string& percorso) {
  Database db(percorso);
  db.SetCredentials(kAdminUser, AdministratorPassword());
  db.UsePool(false);
  db.Attach();
  return db;
}

// The frame of a repair command's main(): reads the options with `leggi`
// (`Opzioni` has the bools `aiuto` and `versione`), answers "--help" with
// `uso` and "--version" with "<nome> 25.3.27.1" on standard output, a wrong line with the error and `uso` on standard error and status
// 2, and runs `esegui`, whose failure is shown on standard error as
// "<nome>: <testo>" (`testo` gives it; the exception's own text by default)
// with status 1.
template <typename Opzioni, typename Leggi, typename Esegui>
int RunCommand(int argc, char** argv, const char* nome, const char* uso, Leggi leggi, Esegui esegui,
                 std::string (*testo)(const std::exception&) = nullptr) {
  Opzioni opzioni;
  try {
    opzioni = leggi(argc, argv);
  } catch (const ArgumentError& e) {
    std::cerr << nome << ": " << e.message << "\n\n" << uso;
    return 2;
  }
  if (opzioni.aiuto) {
    std::cout << uso;
    return 0;
  }
  if (opzioni.versione) {
    std::cout << nome << " " CORVAN_VERSION_TEXT "\n";
    return 0;
  }
  try {
    return esegui(opzioni);
  } catch (const std::exception& e) {
    std::cerr << nome << ": " << (testo ? testo(e) : std::string(e.what())) << "\n";
    return 1;
  }
}

}  // namespace corvan
