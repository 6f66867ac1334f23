#include "utenti/TQuibIni22.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/ExePath.h"
#include "base/OperatorDesk.h"
#include "base/ServiceSettings.h"
#include "db/archivio/ApriArchivio.h"
#include "db/archivio/PercorsiArchivio.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TextCast.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "base/Text.h"
#include "utenti/UtentiSql.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileParametriPredefinito = "parametriquery.ini";
constexpr const char* kDittaInattiva = "<INATTIVA>";
constexpr const char* kUtenteFilePredefinito = "0";
constexpr const char* kDittaFilePredefinita = "query_esterno";

// Where the user directory is: the four location keys of section "CONFIG".
// Server and alias when both are named, otherwise the database path (on the
// server, with its drive letter, when a server is named). A directory that
// cannot be attached is created empty; one that can be neither is left
// unattached, and the next statement fails.
void ConnettiDBUtenti(Database& db, const DirectoryLocation& posizione) {
  if (!posizione.NomeServer.empty() && !posizione.Alias.empty())
    ConnettiOCreaDatabase(db, posizione.NomeServer + ":" + posizione.Alias);
  else
    ConnettiOCreaDatabase(db, posizione.PercorsoDatabase, posizione.NomeServer, posizione.LetteraDiscoServer);
}

// A parameters file and the user directory it names, attached on construction
// and detached when it goes.
struct DirectoryUtenti {
  explicit DirectoryUtenti(IniFile file) : parametri(std::move(file)) {
    ConnettiDBUtenti(db, DirectoryLocation::Read(parametri));
  }

  IniFile parametri;
  Database db;
};

bool FileEsiste(const std::string& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// The directory named by the parameters file `file`; nullptr, with nothing
// attached, when the file does not exist (each operation answers its own
// "no parameters file" value then).
std::unique_ptr<DirectoryUtenti> ApriDirectory(const std::string& file) {
  if (!FileEsiste(file)) return nullptr;
  return std::make_unique<DirectoryUtenti>(IniFile::FromFile(file));
}

// The user code is bound as a number when the caller has one, and as the text
// of the parameters file's "Utente" otherwise; Firebird converts the text, and
// a text that is no number fails the statement.
void BindCodice(Statement& statement, std::int32_t codice) { statement.SetInt32("CODICE", codice); }
void BindCodice(Statement& statement, const std::string& codice) { statement.SetString("CODICE", codice); }

// The PELK of a user on an attached directory; nullopt when there is no such
// user. A null PELK reads as empty text.
template <class Codice>
std::optional<std::string> LeggiPelk(Database& db, Transaction& transaction, const Codice& codice) {
  Statement statement(db, transaction, utenti_sql::kLeggiPelk);
  BindCodice(statement, codice);
  statement.ExecuteFirstRow();
  if (statement.Eof()) return std::nullopt;
  return statement.IsNull("PELK") ? statement.AsString("PELK_BREVE") : statement.AsString("PELK");
}

// Values `nomi` of section `ditta` of a user's PELK, each `predefinito` when
// the user, the section or the key is missing.
template <class Codice>
std::vector<std::string> ValoriDaDirectory(Database& db, const Codice& codice, const std::string& ditta,
                                           const std::vector<std::string>& nomi, const std::string& predefinito) {
  std::optional<std::string> pelk;
  {
    auto transaction = TransazioneSolaLettura(db);
    pelk = LeggiPelk(db, *transaction, codice);
    transaction->Commit();
  }
  std::vector<std::string> valori(nomi.size(), predefinito);
  if (!pelk) return valori;
  const IniFile ini = IniFile::FromText(*pelk);
  for (std::size_t i = 0; i < nomi.size(); ++i) valori[i] = ini.ReadString(ditta, nomi[i], predefinito);
  return valori;
}

template <class Codice>
std::string ValoreDaDirectory(Database& db, const Codice& codice, const std::string& ditta, const std::string& nome,
                              const std::string& predefinito) {
  return ValoriDaDirectory(db, codice, ditta, std::vector<std::string>{nome}, predefinito).front();
}

// The parameters-file user: its code as written in the file, and its company.
struct UtenteFile {
  std::string Codice;
  std::string Ditta;

  static UtenteFile Leggi(const IniFile& ini) {
    return UtenteFile{ini.ReadString(kConfigSection, "Utente", kUtenteFilePredefinito),
                      ini.ReadString(kConfigSection, "Ditta", kDittaFilePredefinita)};
  }
};

// Value `nome` of the parameters-file user, in its company.
std::string ValoreUtenteFile(DirectoryUtenti& directory, const std::string& nome, const std::string& predefinito) {
  const UtenteFile utente = UtenteFile::Leggi(directory.parametri);
  return ValoreDaDirectory(directory.db, utente.Codice, utente.Ditta, nome, predefinito);
}

// The management system keeps TABX texts free of single quotes: each is stored
// as an acute accent.
std::string SenzaApici(const std::string& valore) {
  static const std::string accento = "\xC2\xB4";  // U+00B4 ACUTE ACCENT
  std::string out;
  out.reserve(valore.size());
  for (char c : valore) {
    if (c == '\'')
      out += accento;
    else
      out += c;
  }
  return out;
}

// Attaches `db` to the archive named by the parameters-file user's "Archivio".
bool ApriArchivioUtenteFile(TQuibIni22& settings, Database& db) {
  const std::string archivio = settings.ValoreVeltoUser("Archivio");
  if (archivio.empty()) return false;
  return ApriArchivio(db, percorsi::FolderOf(archivio), percorsi::FileNameOf(archivio));
}

// The statement could not take a typed text: a character outside the
// directory's character set, or bytes that are no UTF-8.
constexpr std::intptr_t kTraslitterazioneFallita = 335544565;  // isc_transliteration_failed
constexpr std::intptr_t kTestoMalformato = 335544849;           // isc_malformed_string

bool TestoNonRappresentabile(const DbError& e) {
  return e.HasCode(kTraslitterazioneFallita) || e.HasCode(kTestoMalformato);
}

std::string_view SenzaBlanchiFinali(std::string_view testo) {
  const std::size_t fine = testo.find_last_not_of(' ');
  return testo.substr(0, fine == std::string_view::npos ? 0 : fine + 1);
}

// A company choice waits for another transaction holding the user's row; when
// that one commits, this one's update meets "update conflicts with concurrent
// update" and is made again on a fresh transaction, after a short pause that
// grows with each try and is spread so that the terminals waiting together do
// not all start again at once. Firebird reports a lock time-out with the same
// codes, so the tries share one lock time-out: a row held that long (a
// desktop program's open transaction) fails the choice as before.
constexpr int kTentativiScelta = 10;

std::chrono::milliseconds PausaScelta(int tentativo) {
  thread_local std::minstd_rand caso(std::random_device{}());
  return std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 10 * tentativo)(caso));
}

}  // namespace

std::string NomeComeConfrontato(std::string_view Nome) { return UpperAscii(SenzaBlanchiFinali(Nome)); }

TQuibIni22 TQuibIni22::DelServizio() { return TQuibIni22(ServiceFolder().string(), kServiceSettingsFile); }

TQuibIni22::TQuibIni22(const std::string& Percorso, const std::string& FileParametri)
    : PercorsoBase_(Percorso), FILE_PARAMETRI_(FileParametri) {
  // Either delimiter ends a folder; the platform's own is added when neither does.
  if (PercorsoBase_.empty() || (PercorsoBase_.back() != '\\' && PercorsoBase_.back() != '/'))
    PercorsoBase_ += static_cast<char>(fs::path::preferred_separator);
}

TQuibIni22::TQuibIni22(const std::string& Percorso) : TQuibIni22(Percorso, kFileParametriPredefinito) {}

TQuibIni22::TQuibIni22() : TQuibIni22(ServiceFolder().string(), kFileParametriPredefinito) {}

TQuibIni22::~TQuibIni22() = default;

TUserLogin TQuibIni22::LoginVeltoUser(const std::string& Nome, const std::string& Password) {
  TUserLogin login;
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return login;
  Database& db = directory->db;

  // Bound without their trailing blanks, which the comparison ignores anyway:
  // a text the cast cannot hold would fail the statement.
  const std::string nome = NomeComeConfrontato(Nome);
  const std::string_view password = SenzaBlanchiFinali(Password);
  if (!FitsTextCast(nome) || !FitsTextCast(password)) return login;
  auto transaction = TransazioneSolaLettura(db);
  try {
    Statement statement(db, *transaction,
                        WithTextCastLength(utenti_sql::kLogin, TextCastLength({nome, password})));
    statement.SetString("NOME", nome);
    statement.SetString("PASSWORD", password);
    statement.ExecuteFirstRow();
    if (!statement.Eof()) {
      login.Valido = statement.AsInt64("TOT") == 1;
      login.Id = statement.AsInteger("CODICE");
      login.Nome = statement.AsString("NOMEUTENTE");
      login.Ditta = statement.AsString("DITTA");
    }
  } catch (const DbError& e) {
    if (!TestoNonRappresentabile(e)) throw;
    return TUserLogin();
  }
  transaction->Commit();
  return login;
}

std::vector<std::string> TQuibIni22::ElencoDitteUtente(std::int32_t UserId) {
  std::vector<std::string> ditte;
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return ditte;
  std::optional<std::string> pelk;
  {
    auto transaction = TransazioneSolaLettura(directory->db);
    pelk = LeggiPelk(directory->db, *transaction, UserId);
    transaction->Commit();
  }
  if (!pelk) return ditte;
  for (std::string& sezione : IniFile::FromText(*pelk).Sections())
    if (sezione.find(kDittaInattiva) == std::string::npos) ditte.push_back(std::move(sezione));
  return ditte;
}

int TQuibIni22::SettaDittaUtente(std::int32_t UtenteId, const std::string& ditta) {
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return -1;
  Database& db = directory->db;
  using Orologio = std::chrono::steady_clock;
  const Orologio::time_point fine = Orologio::now() + std::chrono::seconds(AttesaBlocchiPredefinita());
  for (int tentativo = 1;; ++tentativo) {
    const auto resta = std::chrono::ceil<std::chrono::seconds>(fine - Orologio::now());
    const auto pausa = PausaScelta(tentativo);
    try {
      Transaction transaction(db, {Tpb::read_committed, Tpb::rec_version});
      transaction.SetLockTimeout(static_cast<int>(std::max<std::chrono::seconds::rep>(resta.count(), 1)));
      transaction.Start();
      Statement statement(db, transaction, utenti_sql::kSettaDitta);
      statement.SetString("DITTA", ditta);
      statement.SetInt32("CODICE", UtenteId);
      statement.Execute();
      transaction.Commit();
      return 1;
    } catch (const DbError& e) {
      if (!e.HasCode(DbError::kUpdateConflict) || tentativo >= kTentativiScelta || Orologio::now() + pausa >= fine)
        throw;
    }
    std::this_thread::sleep_for(pausa);
  }
}

std::string TQuibIni22::ValoreVeltoUser(std::int32_t UtenteIni, const std::string& DittaIni, const std::string& Nome,
                                        const std::string& Default) {
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return Default;
  return ValoreDaDirectory(directory->db, UtenteIni, DittaIni, Nome, Default);
}

std::vector<std::string> TQuibIni22::ValoriVeltoUser(std::int32_t UtenteIni, const std::string& DittaIni,
                                                     const std::vector<std::string>& Nomi,
                                                     const std::string& Default) {
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return std::vector<std::string>(Nomi.size(), Default);
  return ValoriDaDirectory(directory->db, UtenteIni, DittaIni, Nomi, Default);
}

std::string TQuibIni22::ValoreVeltoUser(const std::string& FileUserFdb, const std::string& NomeServer,
                                        const std::string& Alias, const std::string& LetteraDiscoServer,
                                        std::int32_t UtenteIni, const std::string& DittaIni, const std::string& Nome,
                                        const std::string& Default) {
  Database db;
  ConnettiDBUtenti(db, DirectoryLocation{NomeServer, Alias, FileUserFdb, LetteraDiscoServer});
  return ValoreDaDirectory(db, UtenteIni, DittaIni, Nome, Default);
}

std::string TQuibIni22::ValoreVeltoUser(const std::string& Nome) { return ValoreVeltoUser(Nome, std::string()); }

std::string TQuibIni22::ValoreVeltoUser(const std::string& Nome, const std::string& Default) {
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return Default;
  return ValoreUtenteFile(*directory, Nome, Default);
}

std::string TQuibIni22::ValoreVeltoUserFile(const std::string& FileIniPercorso, const std::string& Nome,
                                            const std::string& Default) {
  DirectoryUtenti directory(IniFile::FromFile(FileIniPercorso));
  return ValoreUtenteFile(directory, Nome, Default);
}

int TQuibIni22::ValoreVeltoUserInt(const std::string& Nome, int Default) {
  const std::string testo = ValoreVeltoUser(Nome);
  if (testo.empty()) return Default;
  return ReadInteger(testo, IntegerRule::ErrorIfNotNumber);
}

void TQuibIni22::SettaValoreVeltoUser(const std::string& Nome, const std::string& Valore) {
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return;
  const UtenteFile utente = UtenteFile::Leggi(directory->parametri);
  Database& db = directory->db;
  auto transaction = TransazioneLetturaCommit(db);
  IniFile pelk = IniFile::FromText(LeggiPelk(db, *transaction, utente.Codice).value_or(std::string()));
  pelk.Set(utente.Ditta, Nome, Valore);
  try {
    Statement statement(db, *transaction, utenti_sql::kScriviPelk);
    statement.SetString("PELK", pelk.ToText());
    BindCodice(statement, utente.Codice);
    statement.Execute();
    transaction->Commit();
  } catch (const std::exception&) {
    // The value is a convenience of the parameters-file user; a failed write
    // leaves the old text (the transaction rolls back when it goes) and is not
    // reported.
  }
}

void TQuibIni22::InizializzaQuery(const std::string& PercorsoArchivio) {
  const auto directory = ApriDirectory(FileParametri());
  if (!directory) return;
  const UtenteFile utente = UtenteFile::Leggi(directory->parametri);
  Database& db = directory->db;
  if (!EsisteTabella(db, "UTENTI")) {
    std::unique_ptr<Transaction> transaction;
    try {
      transaction = TransazioneConcorrente(db);
      Statement statement(db, *transaction, utenti_sql::kCreaUtenti);
      statement.Execute();
      transaction->Commit();
    } catch (const std::exception&) {
      // Another program may have created it meanwhile; the insert below tells.
    }
  }
  std::unique_ptr<Transaction> transaction;
  try {
    transaction = TransazioneConcorrente(db);
    Statement cerca(db, *transaction, utenti_sql::kEsisteUtente);
    BindCodice(cerca, utente.Codice);
    cerca.Execute();
    const bool esiste = !cerca.Eof();
    cerca.Close();
    if (!esiste) {
      Statement inserisci(db, *transaction, utenti_sql::kInserisciUtente);
      BindCodice(inserisci, utente.Codice);
      inserisci.SetString("NOMEUTENTE", kDittaFilePredefinita);
      inserisci.SetString("DITTA", kDittaFilePredefinita);
      // The line ends are those the management system writes for this user.
      inserisci.SetString("PELK", std::string("[query_esterno]\n\rArchivio=") + PercorsoArchivio);
      inserisci.Execute();
    }
    transaction->Commit();
  } catch (const std::exception&) {
    // Set-up of a convenience user: a directory that refuses it stays as it
    // was, since the transaction rolls back when it goes.
  }
}

void TQuibIni22::Inizializza(const std::string& FileParametriQuery) {
  fs::path file(FileParametriQuery);
  if (file.is_relative()) file = fs::path(PercorsoBase_) / file;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    CurrentOperatorDesk().Notice("File mancante " + FileParametriQuery);
    return;
  }
  // A trial attachment: a directory that is missing gets created here.
  DirectoryUtenti prova(IniFile::FromFile(file));
}

int TQuibIni22::NumeroUtente() {
  const long long numero =
      IniFile::FromFile(FileParametri()).ReadInteger(kConfigSection, "Utente", 0);
  if (numero < std::numeric_limits<int>::min() || numero > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(numero);
}

Database* TQuibIni22::DatabaseVeltoUser() {
  const std::string fileParametri = FileParametri();
  if (!FileEsiste(fileParametri)) return nullptr;
  // One attachment per settings object: a pointer handed out earlier stays
  // valid, so this one is not a DirectoryUtenti of its own.
  if (!FDatabaseVeltoUser) FDatabaseVeltoUser = std::make_unique<Database>();
  if (!FDatabaseVeltoUser->Connected())
    ConnettiDBUtenti(*FDatabaseVeltoUser, DirectoryLocation::Read(IniFile::FromFile(fileParametri)));
  return FDatabaseVeltoUser.get();
}

std::string TQuibIni22::ValoreConfigIni(const std::string& Nome, const std::string& Default) {
  return IniFile::FromFile(FileParametri()).ReadString(kConfigSection, Nome, Default);
}

std::unique_ptr<IniFile> TQuibIni22::getFileParametriIni() {
  return std::make_unique<IniFile>(IniFile::FromFile(FileParametri()));
}

std::string TQuibIni22::ValoreTabX(const std::string& Nome, int Utente) {
  Database db;
  if (!ApriArchivioUtenteFile(*this, db)) return std::string();
  auto transaction = NuovaTransazione(db);
  Statement statement(db, *transaction, Utente <= 0 ? utenti_sql::kTabXGlobale : utenti_sql::kTabXUtente);
  statement.SetString("NOME", Nome);
  if (Utente > 0) statement.SetInt32("UTENTE", Utente);
  statement.Execute();
  std::string testo = statement.Eof() ? std::string() : statement.AsString("TESTO");
  statement.Close();
  transaction->Commit();
  return testo;
}

bool TQuibIni22::SettaValoreTabX(const std::string& Nome, const std::string& Valore, int Utente) {
  Database db;
  if (!ApriArchivioUtenteFile(*this, db)) return true;
  const std::string testo = SenzaApici(Valore);
  const bool perUtente = Utente > 0;
  std::unique_ptr<Transaction> transaction;
  try {
    transaction = TransazioneConcorrente(db);
    Statement conta(db, *transaction,
                    perUtente ? utenti_sql::kContaTabXUtente : utenti_sql::kContaTabXGlobale);
    conta.SetString("NOME", Nome);
    if (perUtente) conta.SetInt32("UTENTE", Utente);
    conta.Execute();
    const bool trovato = conta.AsInt64("TOT") > 0;
    conta.Close();
    if (trovato) {
      Statement aggiorna(db, *transaction,
                         perUtente ? utenti_sql::kAggiornaTabXUtente : utenti_sql::kAggiornaTabXGlobale);
      aggiorna.SetString("TESTO", testo);
      aggiorna.SetString("NOME", Nome);
      if (perUtente) aggiorna.SetInt32("UTENTE", Utente);
      aggiorna.Execute();
    } else {
      Statement inserisci(db, *transaction, utenti_sql::kInserisciTabX);
      inserisci.SetInt64("CODICE", LeggiGeneratore("CODICETABXCOUNTER", db, 1));
      inserisci.SetString("NOME", Nome);
      inserisci.SetStringOrNull("TESTO", testo);
      if (perUtente)
        inserisci.SetInt32("UTENTE", Utente);
      else
        inserisci.SetNull("UTENTE");
      inserisci.Execute();
    }
    transaction->Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TQuibIni22::ValoreGeneratore(const std::string& NomeGeneratore) {
  Database db;
  if (!ApriArchivioUtenteFile(*this, db)) return std::string();
  return std::to_string(LeggiGeneratore(NomeGeneratore, db, 1));
}

}  // namespace corvan
