// Open orders of an article and its labels.
//
// A label is a text template below "Directory bin"/Report, in the code page
// of the label printers (the service setting "CodePage"), with placeholders
// that are replaced by the article's values encoded in that code page, their
// control characters blanked; the template's own bytes pass unchanged. Each
// label goes to the printer as one raw job holding exactly the label's bytes,
// whatever its length: the queue needs no framing of its own. A job that
// fails is cancelled by the printing layer, so no half label prints; labels
// already printed stay printed.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agents/inventory/ErroreInventario.h"
#include "agents/inventory/InventarioSql.h"
#include "agents/inventory/TAgentInventario.h"
#include "base/CodePage.h"
#include "base/ServiceSettings.h"
#include "base/Printers.h"
#include "base/Text.h"
#include "db/archivio/MappaPercorsiWindows.h"
#include "db/Statement.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitoloLavoro = "Etichetta articolo";

// Every occurrence of `segnaposto` (exact letter case), left to right; the
// text put in is not searched again.
void SostituisciTutti(std::string& testo, std::string_view segnaposto, const std::string& valore) {
  std::string uscita;
  std::size_t da = 0;
  for (std::size_t trovato; (trovato = testo.find(segnaposto, da)) != std::string::npos;
       da = trovato + segnaposto.size())
    uscita.append(testo, da, trovato - da).append(valore);
  if (da == 0) return;
  uscita.append(testo, da, std::string::npos);
  testo = std::move(uscita);
}

// `valore` (UTF-8) with every control character turned into a blank: C0
// (CR and LF among them), DEL and C1. A label template is a script of the
// printer's language, a line of it a command; a value from the article data
// or the request must stay text inside the template's line ("P500" on a line
// of its own would print 500 copies). One blank for one character, so the
// text keeps its length.
std::string SenzaControlli(std::string_view valore) {
  std::string uscita;
  uscita.reserve(valore.size());
  for (std::size_t i = 0; i < valore.size(); ++i) {
    const auto c = static_cast<unsigned char>(valore[i]);
    if (c < 0x20 || c == 0x7F) {
      uscita += ' ';
    } else if (c == 0xC2 && i + 1 < valore.size() && static_cast<unsigned char>(valore[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(valore[i + 1]) <= 0x9F) {
      uscita += ' ';  // U+0080 to U+009F, two bytes in UTF-8
      ++i;
    } else {
      uscita += valore[i];
    }
  }
  return uscita;
}

}  // namespace

std::string TAgentInventario::FileModelloEtichetta(std::int32_t modello, std::size_t lunghezzaCodice) {
  const bool breve = lunghezzaCodice <= 13;
  switch (modello) {
    case 0: return breve ? "StEticArt13.txt" : "StEticArt20.txt";
    case 1: return breve ? "StEtic2Art13.txt" : "StEtic2Art20.txt";
    case 2: return "StEtic3Art.txt";
    case 3: return breve ? "StEticArtSmall13.txt" : "StEticArtSmall20.txt";
    default: return {};
  }
}

std::pair<std::string, std::string> TAgentInventario::DividiDescrizione(const std::string& testo) {
  if (NumeroCaratteriUtf8(testo) <= 25) return {testo, {}};
  std::string prima = FirstCharactersUtf8(testo, 25);
  std::string seconda = FirstCharactersUtf8(testo, 50).substr(prima.size());
  return {std::move(prima), std::move(seconda)};
}

// "Directory bin" is written by the management system, on Windows: a path of
// a drive or a share, mapped to the folder where the settings say it is
// mounted here. Read once per operation, the settings file with it. A path
// with a ".." segment is refused: its templates would come from outside the
// folder the settings map.
const std::string& TAgentInventario::DirectoryBin() {
  if (!directoryBin_) {
    const ServiceSettings parametri = ServiceSettings::Read();
    directoryBin_ = MappaPercorsiWindows(Parametro("Directory bin"), LeggiPercorsiWindows(parametri.Ini()));
    if (!directoryBin_) throw ErroreInventario("Directory bin non valida: il percorso non può contenere \"..\"");
  }
  return *directoryBin_;
}

void TAgentInventario::ControllaStampa() {
  const std::string& bin = DirectoryBin();
  std::error_code ec;
  if (bin.empty() || !fs::is_directory(bin, ec)) throw ErroreInventario("Directory bin non impostata o non valida");
  if (Parametro("StampanteEtichetteArt").empty()) throw ErroreInventario("Stampante etichette non impostata");
}

std::string TAgentInventario::ScegliModelloEtichetta(const std::string& Codice) {
  const std::string file = FileModelloEtichetta(Intero("ModelloStEtic"), NumeroCaratteriUtf8(Codice));
  const fs::path percorso = fs::path(DirectoryBin()) / "Report" / file;
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(percorso, ec))
    throw ErroreInventario("Report \"" + file + "\" non trovato");
  return percorso.string();
}

void TAgentInventario::CaricaDatiEtichetta(TStampaEtichettaRecord& record) {
  RichiediAnagrafica(record.Codice, record.Est);
  Statement& a = *FSQLLoadAnaMag;
  record.Codice2 = a.AsString("CODICE2");
  record.Codice3 = a.AsString("CODICE3");
  record.Descrizione = a.AsString("DESCRIZIONE1");
  std::tie(record.Descrizione1A, record.Descrizione1B) = DividiDescrizione(record.Descrizione);
  record.Descrizione2 = a.AsString("DESCRIZIONE2");
  std::tie(record.Descrizione2A, record.Descrizione2B) = DividiDescrizione(record.Descrizione2);
  record.DataSt = Flag("RiportaDataEtichetteArt") ? Date::Today() : Date{};
}

std::string TAgentInventario::PreparaEtichetta(const std::string& modello, const TStampaEtichettaRecord& record) {
  std::ifstream file(modello, std::ios::binary);
  std::string etichetta;
  if (file.is_open()) etichetta.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file.is_open() || file.bad())
    throw ErroreInventario("Report \"" + fs::path(modello).filename().string() + "\" non leggibile");

  const std::string codePage = CodePageServizio();
  const std::pair<const char*, const std::string*> valori[] = {
      {"<CODICE>", &record.Codice},
      {"<CODICE2>", &record.Codice2},
      {"<CODICE3>", &record.Codice3},
      {"<EST>", &record.Est},
  };
  for (const auto& [segnaposto, valore] : valori)
    SostituisciTutti(etichetta, segnaposto, Utf8ACodePage(SenzaControlli(*valore), codePage));
  SostituisciTutti(etichetta, "<QFC>", std::to_string(record.QFC));
  const std::pair<const char*, const std::string*> descrizioni[] = {
      {"<DESCRIZIONE>", &record.Descrizione},     {"<DESCRIZIONE1A>", &record.Descrizione1A},
      {"<DESCRIZIONE1B>", &record.Descrizione1B}, {"<DESCRIZIONE2>", &record.Descrizione2},
      {"<DESCRIZIONE2A>", &record.Descrizione2A}, {"<DESCRIZIONE2B>", &record.Descrizione2B},
  };
  for (const auto& [segnaposto, valore] : descrizioni)
    SostituisciTutti(etichetta, segnaposto, Utf8ACodePage(SenzaControlli(*valore), codePage));
  // Day, month and four-digit year separated by "/", as the labels have
  // always shown it.
  SostituisciTutti(etichetta, "<DATAST>", record.DataSt.ToShortText());
  return etichetta;
}

void TAgentInventario::StampaEtichettaRaw(const std::string& etichetta, std::int32_t numero) {
  // The setting may go on with a driver and a port after commas.
  std::string nome = Parametro("StampanteEtichetteArt");
  nome = nome.substr(0, nome.find(','));
  Printers& stampanti = CurrentPrinters();
  const std::optional<std::string> stampante = stampanti.Find(nome);
  if (!stampante) throw ErroreInventario("La stampante etichette impostata non è stata trovata");
  if (!stampanti.TakesRawData(*stampante)) throw ErroreInventario("La stampante etichette impostata non è valida");
  for (std::int32_t i = 0; i < numero; ++i) {
    try {
      stampanti.PrintRaw(*stampante, kTitoloLavoro, etichetta);
    } catch (const PrintError& e) {
      throw ErroreInventario(std::string("Stampa dell'etichetta non riuscita\r") + e.what());
    }
  }
}

TInventarioStampaEtichettaResponse TAgentInventario::StampaEtichetta(const TInventarioStampaEtichettaRequest& request) {
  return operazione_.Esegui<TInventarioStampaEtichettaResponse>(
      Apertura(Accesso::SenzaCommit), request, [&](TInventarioStampaEtichettaResponse& reply) {
    Controlla(kStampa);
    // A count beyond the settings' maximum is refused before anything
    // prints: a mistyped number would otherwise fill the label queue and hold
    // the request until the last job is queued.
    const std::int32_t massimo = ServiceSettings::Read().MaxEtichette();
    if (request.NumeroEtichette > massimo)
      throw ErroreInventario("Numero di etichette troppo alto: se ne possono stampare al massimo " +
                             std::to_string(massimo) + " per volta");
    TStampaEtichettaRecord record;
    record.Codice = request.Codice;
    record.Est = request.Estensione;
    record.QFC = request.QtaConf;
    const std::string modello = ScegliModelloEtichetta(request.Codice);
    CaricaDatiEtichetta(record);
    StampaEtichettaRaw(PreparaEtichetta(modello, record), request.NumeroEtichette);
    reply.InfoSuppl = CaricaInfoSuppl(request.Codice, request.Estensione);
  });
}

std::vector<TInventarioInfoRiepilogo> TAgentInventario::LeggiRiepilogo(std::unique_ptr<Statement>& campo,
                                                                      const char* testo, const std::string& Codice,
                                                                      const std::string& Estensione) {
  Statement& s = Sql(campo, testo);
  s.SetString("CODICEARTICOLO", Codice);
  inventario_sql::ImpostaEstensione(s, "ESTENSIONECODICEART", Estensione);
  std::vector<TInventarioInfoRiepilogo> righe;
  for (s.Execute(); !s.Eof(); s.Fetch())
    righe.push_back({s.AsDate("DATA"), s.AsString("NUMERO"), s.AsDouble("QTA"), s.AsString("RAGSOC")});
  s.Close();
  return righe;
}

TInventarioRiepilogoQtaOrdResponse TAgentInventario::RiepilogoQtaOrd(const TInventarioRiepilogoQtaOrdRequest& request) {
  return operazione_.Esegui<TInventarioRiepilogoQtaOrdResponse>(
      Apertura(Accesso::Lettura), request, [&](TInventarioRiepilogoQtaOrdResponse& reply) {
    Controlla(kMagazzino);
    reply.RiepOrdCli = LeggiRiepilogo(FSQLReadMovOrdCli, inventario_sql::kReadMovOrdCli, request.Codice,
                                      request.Estensione);
    reply.RiepOrdFor = LeggiRiepilogo(FSQLReadMovOrdFor, inventario_sql::kReadMovOrdFor, request.Codice,
                                      request.Estensione);
  });
}

}  // namespace corvan
