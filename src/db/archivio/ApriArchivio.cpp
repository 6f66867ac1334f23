/*
 * Opens a database from a folder and its dati.ini, trying in turn the server alias, the configured
 * database path, the folder itself (converted when it is a network path) and finally a server and
 * disk taken from dati.ini or the operator. Each try goes through ConnettiOCreaDatabase, which
 * attaches or else creates and reports the result as a bool, so that the next try can follow. The
 * last two functions work differently: they attach only, create nothing and let errors reach the
 * caller.
 */
#include "db/archivio/ApriArchivio.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/IniFile.h"
#include "base/OperatorDesk.h"
#include "base/ServiceLog.h"
#include "db/archivio/AdminCredentials.h"
#include "db/DbError.h"
#include "db/archivio/PercorsiArchivio.h"
#include "db/OperationDeadline.h"
#include "db/archivio/TentativiConnessione.h"

namespace corvan {

namespace p = percorsi;

namespace {

constexpr const char* kSezione = "CONFIG";
constexpr const char* kCreazioneEffettuata = "Effettuata creazione data base";
constexpr const char* kPercorsoDiReteImpossibile =
    "Errore: nonostante le configurazioni, il particolare percorso di rete sta rendendo impossibile "
    "l'attivazione del database";
constexpr const char* kAperturaNonRiuscita = "Apertura / creazione del database non riuscita!";
constexpr const char* kDatiIniMancante = "Non trovato dati.ini";
constexpr const char* kEtichettaServerEDisco =
    "Inserire il nome del computer e la lettera della sua\r\n"
    "unità disco dove risulta ospitato (o sarà ospitato) il database";

// An empty user or password stands for the administrator's.
std::string Utente(const std::string& user) { return user.empty() ? kAdminUser : user; }
std::string Password(const std::string& password) { return password.empty() ? AdminPassword() : password; }

// Writes the whole file beside and renames it into place, so that a request
// reading "dati.ini" meanwhile sees the old file or the new one, never half.
void SalvaDatiIni(const std::string& testo, const std::string& file) {
  std::filesystem::path target(file);
  std::filesystem::path staging = target;
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep the staging names of concurrent writers apart; staying in
  // the target's folder keeps the rename within one file system.
  staging += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out << testo;
    // Closing flushes the buffer, so a full disk shows in the stream's state before the rename
    // puts the file in place.
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + staging.string());
  }
  std::error_code ec;
  std::filesystem::rename(staging, target, ec);
  if (ec) {
    std::filesystem::remove(staging, ec);
    throw std::runtime_error("Cannot write " + file);
  }
}

}  // namespace

// True means attached or newly created. Failures to detach, attach or create are logged and not
// thrown; a failed attach followed by a failed creation leaves two entries in RegistroTentativi.
bool ConnettiOCreaDatabase(Database& db, const std::string& path, const std::string& server,
                           const std::string& letter, const std::string& user, const std::string& password) {
  // Detaching comes first: when it fails, credentials and connection string are still the old
  // ones.
  try {
    db.Detach();
  } catch (const DbError& e) {
    ServiceLog().error(std::string("Database still in use, not reattached: ") + e.what());
    return false;
  }
  db.SetCredentials(Utente(user), Password(password));

  std::string connessione = path;
  if (!server.empty()) {
    // With a server given, the letter replaces the first character of the path: C:\dati\x.fdb with
    // server SRV and letter D becomes SRV:D:\dati\x.fdb. Without a server the letter is ignored.
    if (!letter.empty() && !connessione.empty()) connessione[0] = letter[0];
    connessione = server + ":" + connessione;
  }
  db.SetConnectionString(connessione);

  try {
    db.Attach();
    RegistroTentativi::Registra({TentativoConnessione::Tipo::Connessione, connessione, true});
    return true;
  } catch (const std::exception& e) {
    RegistroTentativi::Registra({TentativoConnessione::Tipo::Connessione, connessione, false});
    ServiceLog().information("Attachment to " + connessione + " failed: " + e.what());
  }

  // Whatever the reason the attachment failed, a new database is tried there.
  try {
    db.SetSqlDialect(3);
    db.Create(4096);
  } catch (const std::exception& e) {
    RegistroTentativi::Registra({TentativoConnessione::Tipo::Creazione, connessione, false});
    ServiceLog().information("Creation of " + connessione + " failed: " + e.what());
    return false;
  }
  RegistroTentativi::Registra({TentativoConnessione::Tipo::Creazione, connessione, true});
  ServiceLog().notice("Database created: " + connessione);
  CurrentOperatorDesk().Notice(kCreazioneEffettuata);
  return true;
}

PercorsoDiRete ConvertiPercorsoDiRete(const std::string& folder, const std::string& percorsoNelServer) {
  PercorsoDiRete out;
  out.prefisso = folder;
  p::PercorsoUnc unc = p::SplitNetworkPath(folder);
  if (unc.share.size() <= 1) {
    // A disk shared under its drive letter: \\SRV\D\rest\ is SRV:D:\rest\ on the server.
    out.prefisso = unc.host + ":" + unc.afterHost;
    size_t slash = out.prefisso.find_first_of("\\/");
    if (slash != std::string::npos) out.prefisso.insert(slash, ":");
    return out;
  }
  out.condivisioneConNome = true;
  if (!percorsoNelServer.empty()) {
    out.prefisso = unc.host + ":" + percorsoNelServer;
    return out;
  }
  CurrentOperatorDesk().Notice(
      "Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - " + unc.share +
      " - e non con la lettera che lo identifica. Si consiglia di correggere la condivisione oppure "
      "di correggere manualmente la sezione Percorso Nel Server nel file Dati.ini accanto al database");
  // Tells ApriArchivio to give up without attaching, creating or asking the operator.
  out.stop = true;
  return out;
}

std::pair<std::string, std::string> ChiediServerEDisco(const std::string& folder) {
  const std::string file = p::DatiIni(folder);
  IniFile ini = IniFile::FromFile(file);
  std::string server = ini.ReadString(kSezione, "Nome Server");
  std::string letter = ini.ReadString(kSezione, "Lettera Disco Server");
  // A server already in dati.ini is returned without asking, even when its letter is empty.
  if (!server.empty()) return {server, letter};

  OperatorDesk& desk = CurrentOperatorDesk();
  desk.Notice(kDatiIniMancante);
  std::optional<OperatorDesk::ServerAndDisk> answer;
  {
    // The operator's time is not the database's.
    const OperationDeadline::Pausa pausa;
    answer = desk.AskServerAndDisk(kDatiIniMancante, kEtichettaServerEDisco);
  }
  // No answer gives an empty server, which ApriArchivio takes as the end of its tries.
  if (!answer) return {};

  // Read again: the file may have changed while the operator was answering.
  // Only the two keys change; the management system's comments, repeated keys
  // and everything else in the file stay as they are.
  std::string testo;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream letto;
    if (in) letto << in.rdbuf();
    testo = letto.str();
  }
  testo = IniFile::ImpostaNelTesto(testo, kSezione, "Nome Server", answer->server);
  // An empty letter leaves the key in the file as it was.
  if (!answer->letter.empty()) testo = IniFile::ImpostaNelTesto(testo, kSezione, "Lettera Disco Server", answer->letter);
  // A failed save is only logged: the answer still serves this opening, but the next one may have
  // to ask again.
  try {
    SalvaDatiIni(testo, file);
  } catch (const std::exception& e) {
    ServiceLog().error(std::string("The operator's answer was not saved: ") + e.what());
  }
  return {answer->server, answer->letter};
}

bool ApriArchivio(Database& db, const std::string& folder, const std::string& fileName, const std::string& user,
                  const std::string& password) {
  const std::string file = fileName.empty() ? kNomeArchivioPredefinito : fileName;
  std::string prefisso = folder;

  IniFile ini = IniFile::FromFile(p::DatiIni(folder));
  const std::string server = ini.ReadString(kSezione, "Nome Server");
  const std::string alias = ini.ReadString(kSezione, "Alias");

  bool result = false;
  // The alias is complete in itself, so neither folder nor file name is added. A failure here
  // falls through to the paths below.
  if (!server.empty() && !alias.empty()) {
    result = ConnettiOCreaDatabase(db, server + ":" + alias, {}, {}, user, password);
  }
  if (result) return true;

  const std::string percorsoDatabase = ini.ReadString(kSezione, "PercorsoDatabase");
  if (!percorsoDatabase.empty()) {
    prefisso = "\\\\" + server + "\\" + p::WithFinalBackslash(percorsoDatabase);
    return ConnettiOCreaDatabase(db, prefisso + file, {}, {}, user, password);
  }

  bool stop = false;
  bool condivisioneConNome = false;
  if (p::HasNetworkMark(folder)) {
    PercorsoDiRete rete = ConvertiPercorsoDiRete(folder, ini.ReadString(kSezione, "Percorso Nel Server"));
    prefisso = rete.prefisso;
    condivisioneConNome = rete.condivisioneConNome;
    stop = rete.stop;
  }
  if (!stop) result = ConnettiOCreaDatabase(db, prefisso + file, {}, {}, user, password);
  // For a share with a name the server path came from the settings, so a failure ends here with a
  // notice and the operator is not asked for server and disk.
  if (!stop && condivisioneConNome && !result) {
    CurrentOperatorDesk().Notice(kPercorsoDiReteImpossibile);
    stop = true;
  }
  if (!result && !stop) {
    auto [server2, letter2] = ChiediServerEDisco(folder);
    if (!server2.empty()) {
      // The same path is tried again, now with the server put before it and the letter, if there
      // is one, in place of its first character.
      result = ConnettiOCreaDatabase(db, prefisso + file, server2, letter2, user, password);
    } else {
      CurrentOperatorDesk().Notice(kAperturaNonRiuscita);
    }
  }
  return result;
}

// Detach and Attach throw to the caller. The credentials are always the administrator's, whatever
// the object held before.
void ConnettiConInfo(Database& db, const TDBConnectionInfo& info) {
  db.Detach();
  db.SetCredentials(kAdminUser, AdminPassword());
  db.SetConnectionString(info.GetIBFileName());
  db.Attach();
}

void ConnettiDaFile(Database& db, const std::string& fileName) {
  TDBConnectionInfo info;
  info.FileName = fileName;
  const std::string datiIni = p::DatiIni(p::FolderOf(fileName));
  std::error_code ec;
  // With the error code overload a failed check does not throw but counts as a missing file; then
  // info keeps only the file name set above.
  if (std::filesystem::exists(datiIni, ec)) info.LoadFromIniFile(datiIni, kSezione);
  ConnettiConInfo(db, info);
}

}  // namespace corvan
