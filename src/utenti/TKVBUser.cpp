#include "utenti/TKVBUser.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/ExePath.h"
#include "base/ServiceSettings.h"
#include "utenti/UserDirectoryError.h"
#include "utenti/UtentiSql.h"
#include "db/archivio/ApriArchivio.h"
#include "db/Statement.h"
#include "db/TextCast.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"

namespace corvan {
namespace {

// The management system reads a single quote in a parameter value written
// here as two.
std::string ApiciRaddoppiati(const std::string& valore) {
  std::string out;
  out.reserve(valore.size());
  for (char c : valore) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// The management system commits these writes whatever happened to their
// statement, and so does this one, deliberately: the statement's failure, if
// any, is then passed on (and wins over a failure of that commit).
template <class Lavoro>
void ScriviECommitta(Database& db, Lavoro&& lavoro) {
  auto transaction = TransazioneConcorrente(db);
  try {
    lavoro(*transaction);
  } catch (...) {
    try {
      transaction->Commit();
    } catch (const std::exception&) {
    }
    throw;
  }
  transaction->Commit();
}

}  // namespace

TKVBUser::TKVBUser() = default;

TKVBUser::~TKVBUser() = default;

void TKVBUser::ConnettiDB() { ConnettiDB((ServiceFolder() / "user" / "user.fdb").string()); }

void TKVBUser::ConnettiDB(const std::string& FileName) {
  FLeggiParametro.reset();
  FLettura.reset();
  ConnettiDaFile(FDBUser, FileName);
}

void TKVBUser::ConnettiDB(const TDBConnectionInfo& info) {
  FLeggiParametro.reset();
  FLettura.reset();
  ConnettiConInfo(FDBUser, info);
}

Transaction& TKVBUser::Lettura() {
  if (!FLettura || !FLettura->InTransaction()) {
    FLeggiParametro.reset();
    FLettura = NuovaTransazione(FDBUser, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
  }
  return *FLettura;
}

void TKVBUser::SetCodiceUtente(std::int32_t Valore) {
  Statement statement(FDBUser, Lettura(), utenti_sql::kUtente);
  statement.SetInt32("CODICE", Valore);
  statement.ExecuteFirstRow();
  if (statement.Eof()) throw UserDirectoryError("Utente " + std::to_string(Valore) + " non trovato");
  // All four read before any is stored, so a failing read changes nothing.
  const std::int32_t codice = statement.AsInteger("CODICE");
  std::string nome = statement.AsString("NOMEUTENTE");
  std::string ditta = statement.AsString("DITTA");
  std::string password = statement.AsString("PWDUTENTE");
  FCodiceUtente = codice;
  FNomeUtente = std::move(nome);
  FDittaUtente = std::move(ditta);
  FPasswordUtente = std::move(password);
}

void TKVBUser::CheckPassword(const std::string& Valore) const {
  if (Valore != FPasswordUtente) throw UserDirectoryError("Password errata");
}

std::string TKVBUser::GetParamPelk(const std::string& Nome) {
  Transaction& lettura = Lettura();
  // The statement kept for the next parameter casts to the short length; a
  // text longer than that gets a statement of its own.
  std::unique_ptr<Statement> lungo;
  if (TextCastLength({FDittaUtente, Nome}) != kShortTextCast) {
    lungo = std::make_unique<Statement>(FDBUser, lettura,
                                        WithTextCastLength(utenti_sql::kLeggiParametro, kLongTextCast));
  } else if (!FLeggiParametro) {
    FLeggiParametro = std::make_unique<Statement>(FDBUser, lettura,
                                                  WithTextCastLength(utenti_sql::kLeggiParametro, kShortTextCast));
  }
  Statement& statement = lungo ? *lungo : *FLeggiParametro;
  statement.Close();
  statement.SetInt32("UTENTE", FCodiceUtente);
  statement.SetString("INTESTAZIONE", FDittaUtente);
  statement.SetString("PARAMETRO", Nome);
  statement.ExecuteFirstRow();
  std::string valore = statement.Eof() ? std::string() : statement.AsString("VALORE");
  statement.Close();
  return valore;
}

std::vector<std::string> TKVBUser::GetParamsPelk(const std::vector<std::string>& Nomi) {
  if (Nomi.empty()) return {};
  int lunghezza = TextCastLength({FDittaUtente});
  for (const std::string& nome : Nomi) lunghezza = std::max(lunghezza, TextCastLength({nome}));
  // One column per name: the first row GetParamPelk's own condition finds.
  std::string sql = utenti_sql::kParametriTesta;
  for (std::size_t i = 0; i < Nomi.size(); ++i) {
    const std::string k = std::to_string(i);
    sql += (i == 0 ? "\n  " : ",\n  ");
    sql += utenti_sql::kParametriColonna + k + utenti_sql::kParametriAlias + k;
  }
  sql += utenti_sql::kParametriCoda;
  Statement statement(FDBUser, Lettura(), WithTextCastLength(sql, lunghezza));
  statement.SetInt32("UTENTE", FCodiceUtente);
  statement.SetString("INTESTAZIONE", FDittaUtente);
  for (std::size_t i = 0; i < Nomi.size(); ++i) statement.SetString("PARAMETRO" + std::to_string(i), Nomi[i]);
  statement.ExecuteFirstRow();
  std::vector<std::string> valori;
  for (std::size_t i = 0; i < Nomi.size(); ++i) valori.push_back(statement.AsString(static_cast<int>(i)));
  statement.Close();
  return valori;
}

void TKVBUser::SetParamPelk(const std::string& ANome, const std::string& AValore) {
  ScriviECommitta(FDBUser, [&](Transaction& transaction) {
    Statement statement(FDBUser, transaction, utenti_sql::kScriviParametro);
    statement.SetInt32("UTENTE", FCodiceUtente);
    statement.SetString("INTESTAZIONE", FDittaUtente);
    statement.SetString("PARAMETRO", ANome);
    statement.SetString("VALORE", ApiciRaddoppiati(AValore));
    statement.Execute();
  });
  if (!FUpdating) RicostruisciPelk();
}

void TKVBUser::ScritturaHandleDiApertura(std::int32_t IdFinestra, std::int32_t Handle) {
  ScriviECommitta(FDBUser, [&](Transaction& transaction) {
    Statement statement(FDBUser, transaction, utenti_sql::kScriviHandle);
    statement.SetInt32("HANDLEFINESTRA", Handle);
    statement.SetInt32("IDFINESTRA", IdFinestra);
    statement.Execute();
  });
}

void TKVBUser::EndUpdate() {
  FUpdating = false;
  RicostruisciPelk();
}

// The PELK text of the user, made again from the TABPELK rows: one section per
// company in ascending order, its parameters by PROGRESSIVO, every line ended
// by a line feed; null when the user has no rows. Read and written in one
// snapshot, committed at the end.
void TKVBUser::RicostruisciPelk() {
  auto transaction = TransazioneConcorrente(FDBUser);
  std::string pelk;
  {
    Statement righe(FDBUser, *transaction, utenti_sql::kParametriUtente);
    righe.SetInt32("UTENTE", FCodiceUtente);
    std::string intestazione;
    bool prima = true;
    for (righe.Execute(); !righe.Eof(); righe.Fetch()) {
      std::string ditta = righe.AsString("INTESTAZIONE");
      if (prima || ditta != intestazione) {
        pelk += "[" + ditta + "]\n";
        intestazione = std::move(ditta);
        prima = false;
      }
      pelk += righe.AsString("PARAMETRO") + "=" + righe.AsString("VALORE") + "\n";
    }
  }
  {
    Statement scrivi(FDBUser, *transaction, utenti_sql::kScriviPelk);
    scrivi.SetStringOrNull("PELK", pelk);
    scrivi.SetInt32("CODICE", FCodiceUtente);
    scrivi.Execute();
  }
  transaction->Commit();
}

void ApriUtenteCorrente(TKVBUser& user, std::int32_t utente, const std::string& ditta) {
  const ServiceSettings parametri = ServiceSettings::Read();
  if (!parametri.Exists()) throw UserDirectoryError("File \"" + parametri.File().filename().string() + "\" non trovato");

  TDBConnectionInfo info;
  info.LoadFromIniFile(parametri.File(), kConfigSection);
  try {
    user.ConnettiDB(info);
  } catch (const std::exception& e) {
    throw UserDirectoryError(std::string("Fallita connesione archivio USER.FDB\r") + e.what());
  }
  user.SetCodiceUtente(utente);
  user.SetDittaUtente(ditta);
}

}  // namespace corvan
