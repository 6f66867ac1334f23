#pragma once
// The service's gateway to the management system's user directory: given a
// parameters file (for the service, "ParametriCorvanTerm.ini" in the
// executable's folder) it knows where the directory is and answers the login,
// the company list, the company choice and per-user values. Every question
// attaches to the directory afresh and detaches before returning; nothing is
// remembered between questions. A missing parameters file is not an error
// (each operation says what it answers then); database errors reach the caller.
//
// Created per question by its caller; one thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniFile.h"
#include "db/Database.h"

namespace corvan {

struct TUserLogin {
  std::int32_t Id = 0;
  std::string Nome;
  std::string Ditta;
  bool Valido = false;
};

// The user name as the login compares it with the stored names: the letters a
// to z upper-cased (the database upper-cases the stored names) and the
// trailing blanks dropped (the directory's comparison of texts ignores them).
// Two typed names meet the same users exactly when this gives the same text
// for both; the login binds it, and the login throttle keys on it.
std::string NomeComeConfrontato(std::string_view Nome);

class TQuibIni22 {
 public:
  // Base folder (a path delimiter is added when missing) and parameters file name.
  TQuibIni22(const std::string& Percorso, const std::string& FileParametri);
  explicit TQuibIni22(const std::string& Percorso);  // "parametriquery.ini"
  TQuibIni22();                                      // executable's folder, "parametriquery.ini"
  // The service's settings object: the executable's folder and
  // "ParametriCorvanTerm.ini".
  static TQuibIni22 DelServizio();
  ~TQuibIni22();

  const std::string& PercorsoBase() const { return PercorsoBase_; }
  const std::string& FILE_PARAMETRI() const { return FILE_PARAMETRI_; }

  // Used by the routes and agents.
  // A name or password that the directory cannot hold (a character outside its
  // character set, more characters than any text it compares) matches no user:
  // the login is not valid, as for a wrong password. Other directory errors
  // reach the caller.
  TUserLogin LoginVeltoUser(const std::string& Nome, const std::string& Password);
  std::vector<std::string> ElencoDitteUtente(std::int32_t UserId);
  // A choice that meets another one's commit on the same row ("update
  // conflicts with concurrent update") is made again on a fresh transaction, a
  // few times at most, so the later choice stands. A row held past the lock
  // time-out fails as any statement does.
  int SettaDittaUtente(std::int32_t UtenteId, const std::string& ditta);
  std::string ValoreVeltoUser(std::int32_t UtenteIni, const std::string& DittaIni, const std::string& Nome,
                              const std::string& Default);
  // Several values of one user and company from one reading of the directory,
  // in the order of `Nomi`; each is `Default` when missing. The same answers
  // as one ValoreVeltoUser per name, with one attachment instead of several.
  std::vector<std::string> ValoriVeltoUser(std::int32_t UtenteIni, const std::string& DittaIni,
                                           const std::vector<std::string>& Nomi, const std::string& Default);
  std::string ValoreVeltoUser(const std::string& FileUserFdb, const std::string& NomeServer,
                              const std::string& Alias, const std::string& LetteraDiscoServer,
                              std::int32_t UtenteIni, const std::string& DittaIni, const std::string& Nome,
                              const std::string& Default);

  // Operations of the parameters-file user that no route calls.
  std::string ValoreVeltoUser(const std::string& Nome);
  std::string ValoreVeltoUser(const std::string& Nome, const std::string& Default);
  std::string ValoreVeltoUserFile(const std::string& FileIniPercorso, const std::string& Nome,
                                  const std::string& Default);
  int ValoreVeltoUserInt(const std::string& Nome, int Default);
  void SettaValoreVeltoUser(const std::string& Nome, const std::string& Valore);
  void InizializzaQuery(const std::string& PercorsoArchivio);
  void Inizializza(const std::string& FileParametriQuery);
  int NumeroUtente();
  Database* DatabaseVeltoUser();  // owned by this object; nullptr without parameters file
  std::string ValoreConfigIni(const std::string& Nome, const std::string& Default);
  std::unique_ptr<IniFile> getFileParametriIni();
  std::string ValoreTabX(const std::string& Nome, int Utente);
  bool SettaValoreTabX(const std::string& Nome, const std::string& Valore, int Utente);
  std::string ValoreGeneratore(const std::string& NomeGeneratore);

 private:
  // The parameters file: the base folder and the file name.
  std::string FileParametri() const { return PercorsoBase_ + FILE_PARAMETRI_; }

  std::string PercorsoBase_;
  std::string FILE_PARAMETRI_;
  std::unique_ptr<Database> FDatabaseVeltoUser;
};

}  // namespace corvan
