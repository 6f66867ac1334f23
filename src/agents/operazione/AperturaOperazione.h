#pragma once
// How an operation opens, as a value: each agent states one per kind of
// operation and the operation frame (Operazione) runs it.

#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace corvan {

// Where a parameter is read.
enum class FonteParametro {
  UtenteCorrente,  // the current-user component (per user and company)
  TabX,            // TABX, company-wide
  TabXUtente,      // TABX, for the request's user only
};

// How the company database of an operation is opened.
enum class DatabaseDitta {
  // The current user's "Archivio", opened the strict way (with the "dati.ini"
  // beside it); a failure reads "Connessione database non riuscita" CR + the
  // cause.
  ArchivioUtente,
  // The interactive opener of the user's company, the failure worded bare.
  Interattivo,
  // The same, with Firebird's reason after CR in the failure.
  InterattivoConCausa,
};

// Where Magazzino() reads the user's current warehouse.
enum class FonteMagazzino {
  Nessuna,
  // The current-user component's "MagazzinoCorrente"; 0 when it is empty or
  // not a number.
  UtenteCorrente,
  // The settings object's "MagazzinoCorrente", from the same reading of the
  // user directory as the interactive opener: empty is 0, any other text that
  // is not a number fails with the conversion error.
  ValoriUtente,
};

// What the route answers when the operation fails.
enum class Fallimento {
  // Status "-1" with the failure's text, keeping what the reply already
  // holds; the user and company of the request are checked first ("Utente
  // mancante", "Ditta mancante").
  Status,
  // The failure reaches the web layer (the caller checked the user).
  Web,
  // The same; a request without company is answered with the bare text
  // "Ditta mancante" (ErroreDittaMancante) before anything opens.
  WebConDitta,
};

// How the operation's transaction ends when the work succeeds.
enum class Fine { Rollback, Commit };

// Everything an operation's opening chooses, stated once per operation.
struct AperturaOperazione {
  const char* statusIniziale = "0";  // the reply's Status before the work
  Fallimento fallimento = Fallimento::Status;
  DatabaseDitta database = DatabaseDitta::Interattivo;
  FonteMagazzino magazzino = FonteMagazzino::Nessuna;
  // Each parameter read once and kept for the whole operation; without it only
  // the names of `parametri` are kept, read again at every begin, and every
  // other name is read anew at each use.
  bool conservaParametri = false;
  // Read together: the current user's ones when the component opens, the TABX
  // ones at every begin, in the operation's transaction (where TABX is always
  // read) (one statement each,
  // the same answers as one read per name).
  std::vector<std::pair<std::string, FonteParametro>> parametri;
  // The frame begins the operation's transaction; false for operations whose
  // statements keep transactions of their own.
  bool transazione = true;
  bool soloLettura = false;  // "isc_tpb_read", still a snapshot that does not wait
  Fine fine = Fine::Rollback;
  // A failure for which `conflitto` is true (a clash with another terminal)
  // rolls back and runs begin -> work -> commit again, after a short pause,
  // until `tempoTentativi` has passed; then the reply of the last try is
  // answered with `avvisoTentativi` and CR before its Messaggio.
  bool (*conflitto)(const std::exception&) = nullptr;
  std::chrono::milliseconds tempoTentativi{0};
  const char* avvisoTentativi = "";
};

// The opening of the routes whose statements keep transactions of their own
// (goods receipt, location): failures reach the web layer, a request without
// company is answered "Ditta mancante", the company database comes from the
// interactive opener with Firebird's reason, and the frame begins no
// transaction.
const AperturaOperazione& AperturaTransazioniProprie();

}  // namespace corvan
