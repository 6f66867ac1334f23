/*
 * Holds what the inventory operations share: how the operation frame is opened, which checks run
 * first, where each parameter comes from, and the cached reads of article and stock rows. A public
 * operation passes its work to operazione_.Esegui with one of the prepared openings; the work
 * calls Controlla and then the helpers, which report a refusal by throwing ErroreInventario.
 * Statements are created on first use in the frame's transaction, so the helpers may run only
 * inside that work. The ANAMAG and PROGMAG statements stay open on their row, and later calls for
 * the same article read from it instead of querying again.
 */
#include "agents/inventory/TAgentInventario.h"

#include <array>

#include "agents/inventory/ErroreInventario.h"
#include "agents/inventory/InventarioSql.h"
#include "base/Text.h"
#include "utenti/TKVBUser.h"
#include "db/ColumnWidths.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "stock/ProgMagSql.h"

namespace corvan {
namespace {

// Where each parameter of the inventory is read; every other name is a
// company-wide TABX setting.
FonteParametro Fonte(const std::string& nome) {
  if (nome == "Archivio" || nome == "Directory bin" || nome == "MagazzinoCorrente")
    return FonteParametro::UtenteCorrente;
  // These names are in kParametriTabX too, but are read for the user. The opening and the later
  // reads both ask this function, so they agree on the source.
  if (nome == "ModelloStEtic" || nome == "RiportaDataEtichetteArt" || nome == "StampanteEtichetteArt")
    return FonteParametro::TabXUtente;
  return FonteParametro::TabX;
}

// The TABX names the inventory's operations read, read together when an
// operation opens (one exchange instead of one a name).
const char* const kParametriTabX[] = {
    "NomeInventario", "NomeRettificheInventario", "CausaleRettificheDecremento", "CausaleRettificheIncremento",
    "TermInventario_NrMagazzino", "ClienteRettificheDecremento", "FornitoreRettificheIncremento",
    "PrezzoMedioInMovInventario", "SommaOrdF", "SommaPrecarichi", "SottraiDifettosi", "SottraiOrdC",
    "SottraiPrescarichi", "UltimaVendita_AbilitaTerm", "UltimaVendita_Causali", "UltimaVendita_MesiSoglia",
    "ModelloStEtic", "RiportaDataEtichetteArt", "StampanteEtichetteArt",
};

}  // namespace

std::string TestoRichiestaInMessaggio(const std::string& testo) {
  return TextForMessage(testo, TextRule::NoControls, 40);
}

std::size_t NumeroCaratteriUtf8(const std::string& testo) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted: "è" is the bytes C3 A8 and
  // counts as 1.
  for (unsigned char b : testo)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

TAgentInventario::TAgentInventario() = default;

// Member order releases the statements before the frame that owns their
// transaction.
TAgentInventario::~TAgentInventario() = default;

const AperturaOperazione& TAgentInventario::Apertura(Accesso accesso) {
  // Built once and shared by every agent; callers get a reference to a constant.
  static const auto kAperture = [] {
    AperturaOperazione base;
    base.statusIniziale = kInventarioFatto;
    base.fallimento = Fallimento::Status;
    base.database = DatabaseDitta::ArchivioUtente;
    base.magazzino = FonteMagazzino::UtenteCorrente;
    base.conservaParametri = true;
    // The two values of the user every operation reads, then the TABX names.
    base.parametri = {{"Archivio", FonteParametro::UtenteCorrente},
                      {"MagazzinoCorrente", FonteParametro::UtenteCorrente}};
    for (const char* nome : kParametriTabX) base.parametri.emplace_back(nome, Fonte(nome));
    // The index is the value of Accesso: 0 Lettura, 1 SenzaCommit, 2 Commit. Reordering that enum
    // without this array would give operations the wrong transaction.
    std::array<AperturaOperazione, 3> aperture{base, base, base};
    aperture[0].soloLettura = true;
    aperture[2].fine = Fine::Commit;
    return aperture;
  }();
  return kAperture[static_cast<std::size_t>(accesso)];
}

// The flags combine with "|". The checks run in this fixed order and the first that fails throws,
// so the terminal shows one problem at a time.
void TAgentInventario::Controlla(unsigned controlli) {
  if (controlli & kImpostazioni) ControllaImpostazioni();
  if (controlli & kMagazzino) ControllaMagazzino();
  if (controlli & kStampa) ControllaStampa();
}

void TAgentInventario::ControllaImpostazioni() {
  static const std::pair<const char*, const char*> kRichieste[] = {
      {"NomeInventario", "Manca l'impostazione del nome inventario"},
      {"NomeRettificheInventario", "Manca l'impostazione del nome rettifiche di magazzino"},
      {"CausaleRettificheDecremento", "Manca l'impostazione della causale di rettifica magazzino (decremento)"},
      {"CausaleRettificheIncremento", "Manca l'impostazione della causale di rettifica magazzino (incremento)"},
  };
  for (const auto& [nome, messaggio] : kRichieste)
    if (Parametro(nome).empty()) throw ErroreInventario(messaggio);
}

// Both warehouse numbers must be set, 0 meaning not set, and equal. Otherwise a user working in
// warehouse 2 could count against an inventory set up for warehouse 1.
void TAgentInventario::ControllaMagazzino() {
  const std::int32_t inventario = Intero("TermInventario_NrMagazzino");
  if (inventario == 0) throw ErroreInventario("Manca l'impostazione del magazzino di riferimento per l'inventario");
  const std::int32_t corrente = Magazzino();
  const std::string utente = std::to_string(operazione_.UtenteCorrente().CodiceUtente());
  if (corrente == 0) throw ErroreInventario("Manca l'impostazione del magazzino corrente dell'utente " + utente);
  if (corrente != inventario)
    throw ErroreInventario("Si prega di settare il MAGAZZINO CORRENTE dell'utente " + utente +
                           " con il valore previsto dalle impostazioni inventario corrente");
}

std::string TAgentInventario::Parametro(const std::string& nome) { return operazione_.Parametro(nome, Fonte(nome)); }

std::int32_t TAgentInventario::Intero(const std::string& nome) { return operazione_.Intero(nome, Fonte(nome)); }

std::int32_t TAgentInventario::Magazzino() { return operazione_.Magazzino(); }

// The text matters only on the first call for a field; later calls return the statement already
// made. Each field must therefore be used with one text only.
Statement& TAgentInventario::Sql(std::unique_ptr<Statement>& campo, const char* testo) {
  if (!campo) campo = std::make_unique<Statement>(operazione_.Db(), operazione_.GetTransaction(), testo);
  return *campo;
}

// -1 means not read yet, 0 that the warehouse has no opening row. Both outcomes of the query are
// kept, so it runs once per agent.
std::int32_t TAgentInventario::GetIdApertura() {
  if (FIdApertura != -1) return FIdApertura;
  FIdApertura = 0;
  Statement& s = Sql(FSQLReadApertureMag, progmag_sql::kUltimaApertura);
  s.SetInt32("MAGAZZINO", Magazzino());
  s.ExecuteFirstRow();
  if (!s.Eof()) FIdApertura = s.AsInteger("IDAPERTURA");
  s.Close();
  return FIdApertura;
}

// Repeated calls for the same article are answered from the open statement, a missing article
// included. Callers read columns from FSQLLoadAnaMag after a true result, so they must not close
// it or load another article before they are done.
bool TAgentInventario::CaricaAnaMag(const std::string& Codice, const std::string& Estensione) {
  if (FSQLLoadAnaMag && FSQLLoadAnaMag->IsOpen() && anaMagAperto_ == std::make_pair(Codice, Estensione))
    return anaMagTrovato_;
  Statement& s = Sql(FSQLLoadAnaMag, inventario_sql::kLoadAnaMag);
  // The statement may still be open on another article and is closed before it gets new
  // parameters.
  s.Close();
  s.SetString("CODICE", Codice);
  inventario_sql::ImpostaEstensione(s, "ESTENSIONE", Estensione);
  s.Execute();
  anaMagAperto_ = {Codice, Estensione};
  anaMagTrovato_ = !s.Eof();
  return anaMagTrovato_;
}

// Works like CaricaAnaMag, for the current warehouse and its latest opening. While the statement
// stays open the values are those of the first read: code that changes the row must close it to
// see the new ones.
bool TAgentInventario::CaricaProgMag(const std::string& Codice, const std::string& Estensione) {
  if (FSQLLoadProgMag && FSQLLoadProgMag->IsOpen() && progMagAperto_ == std::make_pair(Codice, Estensione))
    return progMagTrovato_;
  const std::int32_t apertura = GetIdApertura();
  Statement& s = Sql(FSQLLoadProgMag, inventario_sql::kLoadProgMag);
  s.Close();
  s.SetString("CODICE", Codice);
  inventario_sql::ImpostaEstensione(s, "ESTENSIONE", Estensione);
  s.SetInt32("MAGAZZINO", Magazzino());
  s.SetInt32("IDAPERTURA", apertura);
  s.Execute();
  progMagAperto_ = {Codice, Estensione};
  progMagTrovato_ = !s.Eof();
  return progMagTrovato_;
}

// No PROGMAG row counts as stock 0, so such an article drops out of the partial barcode search
// when several match.
double TAgentInventario::QuantitaPresenteArticolo(const std::string& Codice, const std::string& Estensione) {
  if (!CaricaProgMag(Codice, Estensione)) return 0;
  return FSQLLoadProgMag->AsDouble("QUANTITAPRESENTE");
}

bool TAgentInventario::ArticoloGiaInventariato(const std::string& Codice, const std::string& Estensione) {
  Statement& s = Sql(FSQLLoadLogInventario, inventario_sql::kLoadLogInventario);
  s.SetString("CODICEARTICOLO", Codice);
  inventario_sql::ImpostaEstensione(s, "ESTENSIONECODICE", Estensione);
  s.SetInt32("NR_MAGAZZINO", Magazzino());
  s.SetString("NOMEINVENTARIO", Parametro("NomeInventario"));
  s.Execute();
  // The result is taken before Close, while the statement still stands on its first row.
  const bool trovato = !s.Eof();
  s.Close();
  return trovato;
}

// Turns a missing article into a refusal. The request's texts are cleaned and cut before they
// enter the message.
void TAgentInventario::RichiediAnagrafica(const std::string& Codice, const std::string& Estensione) {
  if (!CaricaAnaMag(Codice, Estensione))
    throw ErroreInventario("Codice \"" + TestoRichiestaInMessaggio(Codice) + "\", Estensione \"" +
                           TestoRichiestaInMessaggio(Estensione) +
                           "\" non corrispondenti a nessun articolo in anagrafica");
}

TInventarioCheckConfigurazioneResponse TAgentInventario::CheckConfigurazione(
    const TInventarioCheckConfigurazioneRequest& request) {
  // The work is only the two checks: if neither throws, the reply goes out with the opening's
  // initial status.
  return operazione_.Esegui<TInventarioCheckConfigurazioneResponse>(
      Apertura(Accesso::SenzaCommit), request,
      [&](TInventarioCheckConfigurazioneResponse&) { Controlla(kImpostazioni | kMagazzino); });
}

}  // namespace corvan
