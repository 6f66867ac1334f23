/*
 * Reads how a line numbers its notes, works out the number that follows a given one, and takes the
 * per-line turn that stops two creations deriving the same number. The settings from Leggi decide
 * the caller's path: in the two modes without a generator the caller first takes
 * BloccoNumerazioneDDT, then reads the line's last number, passes it to NumeroSuccessivo and cuts
 * the result with TagliaNumeroDDT. Taking the turn after the read would let two creations start
 * from the same last number.
 */
#include "agents/fastddt/NumerazioneDDT.h"

#include "agents/fastddt/FastDDTSql.h"
#include "base/KeyedLock.h"
#include "base/Text.h"
#include "db/turni/TurnKey.h"
#include "db/turni/DatabaseIdentity.h"
#include "db/Statement.h"

namespace corvan {

NumerazioneLinea NumerazioneLinea::Leggi(Database& db, Transaction& t, const std::string& linea) {
  NumerazioneLinea n;
  Statement st(db, t, fastddt_sql::kNumerazioneLinea);
  st.SetString("LINEA", linea);
  st.Execute();
  if (st.Eof()) return n;
  n.estensione = st.AsString("ESTENSIONENUMERAZIONE");
  // NULL means 4 digits, but a stored 0 is kept, because CalcolaNumeroDDT gives 0 its own meaning.
  n.cifre = st.IsNull("NCIFRENUMDOC") ? 4 : st.AsInteger("NCIFRENUMDOC");
  n.generatore = st.AsString("NOMENUMERATORE");
  // An enabled generator without a name cannot be read, so such a line falls through to the two
  // modes below.
  if (st.AsString("ABILITANUMERATORE") == "1" && !n.generatore.empty())
    n.modo = Modo::Generatore;
  else if (st.AsInteger("INCREMENTONUMDOCDATAPIUREC") == 1)
    n.modo = Modo::DataPiuRecente;
  else
    n.modo = Modo::Annuale;
  return n;
}

std::string ZeriASinistra(std::int64_t valore, int cifre) {
  std::string testo = std::to_string(valore);
  if (cifre > 0 && testo.size() < static_cast<std::size_t>(cifre))
    testo.insert(0, static_cast<std::size_t>(cifre) - testo.size(), '0');
  return testo;
}

std::string NumeroSuccessivo(const std::optional<std::string>& ultimo, int cifre, std::string_view estensione) {
  if (!ultimo) return ZeriASinistra(1, cifre) + std::string(estensione);
  const std::size_t n = cifre > 0 ? static_cast<std::size_t>(cifre) : 0;
  // With 4 digits, no extension and "0012/A" as the last number, the counter is "0012", the next
  // value 13 and the result "0013/A"; with extension "/B" it would be "0013/B".
  const std::string contatore = FirstCharactersUtf8(*ultimo, n);
  const std::int64_t successivo =
      static_cast<std::int64_t>(ReadInteger(contatore, IntegerRule::ErrorIfNotNumber)) + 1;
  std::string numero = ZeriASinistra(successivo, cifre);
  if (!estensione.empty())
    numero += estensione;
  else
    numero += ultimo->substr(contatore.size());  // a suffix of the last number is carried over
  return numero;
}

std::string TagliaNumeroDDT(std::string_view numero) {
  return FirstCharactersUtf8(numero, kLunghezzaMassimaNumeroDDT);
}

namespace {

// The lines whose numbering is held, by database and line.
KeyedLock& Registro() {
  // Built on first use and shared by both constructors, so every turn taken in this process meets
  // in one registry.
  static KeyedLock registro;
  return registro;
}

// The turn's key names the numbering, so it never meets another kind of turn
// in the turns database.
std::string ChiaveNumerazione(std::string_view identita, const std::string& linea) {
  return TurnKey(identita, {"NUMERAZIONE", linea});
}

[[noreturn]] void Occupata() {
  throw NumerazioneOccupata("Numerazione DDT della linea occupata da un'altra creazione: riprovare tra qualche istante");
}

}  // namespace

BloccoNumerazioneDDT::BloccoNumerazioneDDT(Database& db, const std::string& linea, std::chrono::milliseconds attesa)
    : guardia_(SharedTurn::ForDatabase(Registro(), ChiaveNumerazione(DatabaseIdentity(db), linea), db, attesa)) {
  // Throwing here means no object ever exists without holding the turn.
  if (!guardia_) Occupata();
}

BloccoNumerazioneDDT::BloccoNumerazioneDDT(std::string_view identita, const TurnPlace& luogo,
                                           const std::string& linea, std::chrono::milliseconds attesa)
    : guardia_(SharedTurn::Take(Registro(), ChiaveNumerazione(identita, linea), luogo, attesa)) {
  if (!guardia_) Occupata();
}

BloccoNumerazioneDDT::~BloccoNumerazioneDDT() = default;

}  // namespace corvan
