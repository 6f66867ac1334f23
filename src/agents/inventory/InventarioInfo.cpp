// Barcode lookup and the supplementary information of an article.

#include <cctype>

#include "agents/inventory/ErroreInventario.h"
#include "agents/inventory/InventarioSql.h"
#include "agents/inventory/TAgentInventario.h"
#include "base/Text.h"
#include "db/ColumnWidths.h"
#include "db/Database.h"
#include "db/Statement.h"

namespace corvan {
namespace {

// ANAMAG's widths where the database does not describe them (those of the
// management system's own schema).
constexpr int kCodicePredefinito = 30;
constexpr int kEstensionePredefinita = 10;

}  // namespace

// Works on a count of whole months, so that crossing a year needs no special case. 31 March 2024
// less 1 month is 2024 * 12 + 2 - 1 = 24289: divided by 12 it gives year 2024, remainder 1, so
// February, and the day is cut from 31 to 29.
Date TAgentInventario::MesiPrima(Date data, std::int32_t mesi) {
  // In 64 bits: a threshold near the 32-bit limit must not wrap around.
  const std::int64_t indice = std::int64_t{data.year} * 12 + (data.month - 1) - mesi;
  // Index 12 is January of year 1. Anything lower would give year 0, or a negative remainder and
  // with it a month outside the table of days below.
  if (indice < 12)
    throw ErroreInventario("Impostazione \"UltimaVendita_MesiSoglia\" non valida: " + std::to_string(mesi) +
                           " mesi portano la data di soglia prima dell'anno 1");
  Date d{static_cast<int>(indice / 12), static_cast<int>(indice % 12) + 1, data.day};
  static const int kGiorni[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int ultimo = kGiorni[d.month - 1];
  // The Gregorian leap rule: February has 29 days in 2000 and 2024, but 28 in 1900.
  if (d.month == 2 && ((d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0)) ultimo = 29;
  if (d.day > ultimo) d.day = ultimo;
  return d;
}

bool TAgentInventario::IsBarcodeBreve(const std::string& Barcode) {
  return Barcode.size() == 5 && Barcode.back() == '0' && ParseInteger(Barcode).has_value();
}

std::int32_t TAgentInventario::LeggiQtaConf(const std::string& Note) {
  std::string cifre = "1";
  if (Note.find("*QCF:") != std::string::npos) {
    cifre.clear();
    for (std::size_t i = 6; i < Note.size() && std::isdigit(static_cast<unsigned char>(Note[i])); ++i)
      cifre.push_back(Note[i]);
  }
  auto valore = ParseInteger(cifre);
  // Text that does not parse, or a number beyond 32 bits, counts as a package of 1, so the cast
  // below cannot truncate.
  if (!valore || *valore < INT32_MIN || *valore > INT32_MAX) return 1;
  return static_cast<std::int32_t>(*valore);
}

std::vector<std::string> TAgentInventario::DividiCausali(const std::string& testo) {
  // Blanks are the characters from 1 to 32, tabs and line breaks among them. The test c > 0 keeps
  // a NUL, and bytes above 127 where char is signed, as part of a code.
  auto blank = [](char c) { return c > 0 && static_cast<unsigned char>(c) <= ' '; };
  std::vector<std::string> causali;
  std::size_t i = 0;
  const std::size_t n = testo.size();
  while (i < n && blank(testo[i])) ++i;
  // "VEN; 12 AB;" gives "VEN", "12", "AB" and an empty item for the closing ";". An item may be
  // empty when the loop stands on a ";", as in "A;;B"; the step over that ";" below is what moves
  // the loop on.
  while (i < n) {
    const std::size_t inizio = i;
    while (i < n && !blank(testo[i]) && testo[i] != ';') ++i;
    causali.push_back(testo.substr(inizio, i - inizio));
    while (i < n && blank(testo[i])) ++i;
    if (i < n && testo[i] == ';') {
      // A ";" that ends the text still closes an (empty) item.
      if (i + 1 == n) causali.emplace_back();
      do ++i;
      while (i < n && blank(testo[i]));
    }
  }
  return causali;
}

// Lengths of ANAMAG's CODICE and of CODICE||ESTENSIONE, in characters, as
// this database declares them (a site may have widened them): a longer
// barcode cannot match an article, and the database would refuse it as a
// parameter. Read once per operation.
std::size_t TAgentInventario::LarghezzaCodice() {
  if (!larghezze_) larghezze_ = std::make_unique<ColumnWidths>(operazione_.Db(), &operazione_.GetTransaction());
  return static_cast<std::size_t>(larghezze_->Width("ANAMAG", "CODICE", kCodicePredefinito));
}

std::size_t TAgentInventario::LarghezzaCodiceEstensione() {
  // This call comes first because it creates larghezze_, which the next line uses. With both
  // default widths the sum is 30 + 10 = 40.
  const std::size_t codice = LarghezzaCodice();
  return codice + static_cast<std::size_t>(larghezze_->Width("ANAMAG", "ESTENSIONE", kEstensionePredefinita));
}

// Tries two exact lookups in turn and takes the first row of the first one that finds something.
// No match is an empty result, not an error: ScansioneBarcode then goes on to the partial search.
std::optional<TInventarioInfoArticolo> TAgentInventario::CercaArticolo(const std::string& Barcode) {
  const std::size_t lunghezza = NumeroCaratteriUtf8(Barcode);
  if (lunghezza == 0 || lunghezza > LarghezzaCodiceEstensione()) return std::nullopt;
  Statement& est1 = Sql(FSQLFindCodEst1, inventario_sql::kFindCodEst1);
  est1.SetString("BARCODE", Barcode);
  est1.ExecuteFirstRow();
  if (!est1.Eof()) {
    // The values are copied out before Close, since they are read from the current row.
    TInventarioInfoArticolo articolo{est1.AsString("CODICE"), est1.AsString("ESTENSIONE")};
    est1.Close();
    return articolo;
  }
  est1.Close();
  // The first lookup admits a text as long as code plus extension, the second only one that fits
  // the code alone. With widths 30 and 10, a barcode of 35 characters stops here.
  if (lunghezza > LarghezzaCodice()) return std::nullopt;
  Statement& est2 = Sql(FSQLFindCodEst2, inventario_sql::kFindCodEst2);
  est2.SetString("BARCODE", Barcode);
  est2.ExecuteFirstRow();
  std::optional<TInventarioInfoArticolo> articolo;
  if (!est2.Eof()) articolo = TInventarioInfoArticolo{est2.AsString("CODICE"), est2.AsString("ESTENSIONE")};
  est2.Close();
  return articolo;
}

// Partial search, for a barcode that CercaArticolo did not find. It returns at least one article
// or throws, so callers need not handle an empty list.
std::vector<TInventarioInfoArticolo> TAgentInventario::CercaArticoliParziale(const std::string& Barcode) {
  auto contenenti = [this](const std::string& testo) {
    Statement& s = Sql(FSQLFindCodParz, inventario_sql::kFindCodParz);
    s.SetString("BARCODE", testo);
    std::vector<TInventarioInfoArticolo> righe;
    // The rows are gathered and the statement closed before any stock is looked up, and the same
    // statement can then serve the second search.
    for (s.Execute(); !s.Eof(); s.Fetch()) righe.push_back({s.AsString("CODICE"), s.AsString("ESTENSIONE")});
    s.Close();
    return righe;
  };
  auto conGiacenza = [this](const std::vector<TInventarioInfoArticolo>& righe) {
    std::vector<TInventarioInfoArticolo> scelti;
    for (const auto& a : righe)
      if (QuantitaPresenteArticolo(a.Codice, a.Estensione) > 0) scelti.push_back(a);
    return scelti;
  };

  // "12340" is searched as "KEPO-1234", its final "0" dropped. If no such article has stock, the
  // search goes on below with the whole barcode, as for any other.
  if (IsBarcodeBreve(Barcode)) {
    auto scelti = conGiacenza(contenenti("KEPO-" + Barcode.substr(0, 4)));
    if (!scelti.empty()) return scelti;
  }
  const std::string mostrato = TestoRichiestaInMessaggio(Barcode);
  const std::size_t lunghezza = NumeroCaratteriUtf8(Barcode);
  std::vector<TInventarioInfoArticolo> righe;
  if (lunghezza > 0 && lunghezza <= LarghezzaCodice()) righe = contenenti(Barcode);
  if (righe.empty()) throw ErroreInventario("Il barcode \"" + mostrato + "\" non corrisponde a nessun articolo");
  // A single match is returned whatever its stock. Stock only serves to narrow down several
  // candidates.
  if (righe.size() == 1) return righe;
  auto scelti = conGiacenza(righe);
  if (scelti.empty())
    throw ErroreInventario("Il barcode \"" + mostrato +
                           "\" trova corrispondenza come substring di 1 o più articoli ma nessuno di questi con "
                           "quantità presente");
  return scelti;
}

TInventarioScansioneBarcodeResponse TAgentInventario::ScansioneBarcode(
    const TInventarioScansioneBarcodeRequest& request) {
  return operazione_.Esegui<TInventarioScansioneBarcodeResponse>(
      Apertura(Accesso::Lettura), request, [&](TInventarioScansioneBarcodeResponse& reply) {
    Controlla(kMagazzino);
    if (auto articolo = CercaArticolo(request.Barcode)) {
      // The information is loaded before the article is moved into the reply, because the move
      // would leave the strings used here empty. Status keeps the value set by the opening.
      reply.InfoSuppl = CaricaInfoSuppl(articolo->Codice, articolo->Estensione);
      reply.Articolo = std::move(articolo);
      return;
    }
    // This status also stands for a single partial match: the article comes in the list, without
    // InfoSuppl. If the search throws, the frame answers with the failure status instead.
    reply.Status = kInventarioPiuArticoli;
    reply.Articoli = CercaArticoliParziale(request.Barcode);
    reply.SegnalaStampa = reply.Articoli.size() == 1 && IsBarcodeBreve(request.Barcode);
  });
}

TInventarioInfoArtSupplResponse TAgentInventario::InfoArtSuppl(const TInventarioInfoArtSupplRequest& request) {
  return operazione_.Esegui<TInventarioInfoArtSupplResponse>(
      Apertura(Accesso::Lettura), request, [&](TInventarioInfoArtSupplResponse& reply) {
    Controlla(kMagazzino);
    reply.InfoSuppl = CaricaInfoSuppl(request.Codice, request.Estensione);
  });
}

// Gathers everything the terminal shows about one article. RichiediAnagrafica throws for an
// unknown article; otherwise it leaves the ANAMAG statement open on the row that the next lines
// read.
TInventarioInfoArticoloSuppl TAgentInventario::CaricaInfoSuppl(const std::string& Codice,
                                                                const std::string& Estensione) {
  TInventarioInfoArticoloSuppl info;
  RichiediAnagrafica(Codice, Estensione);
  info.Descrizione1 = FSQLLoadAnaMag->AsString("DESCRIZIONE1");
  info.QtaConf = LeggiQtaConf(FSQLLoadAnaMag->AsString("NOTE"));
  // Without a PROGMAG row the location and quantities keep their defaults, and the article is
  // still reported.
  if (CaricaProgMag(Codice, Estensione)) {
    Statement& p = *FSQLLoadProgMag;
    info.Ubicazione = p.AsString("UBICAZIONE");
    info.QuantitaPresente = p.AsDouble("QUANTITAPRESENTE");
    info.QtaOrdCli = p.AsDouble("ORDINICLI");
    info.QtaOrdFor = p.AsDouble("ORDINIFOR");
  }
  info.GiaInventariato = ArticoloGiaInventariato(Codice, Estensione);
  info.QtaUtile = CalcolaQtaUtile(Codice, Estensione);
  // Needs QuantitaPresente, so it must stay after the PROGMAG block.
  info.UltimaVendita = LeggiUltimaVendita(Codice, Estensione, info.QuantitaPresente);
  info.InfoLog = CaricaInfoLog(Codice, Estensione);
  return info;
}

// Starts from the stock present and applies the corrections whose setting is "1". With 10 present,
// 5 on order from suppliers and 3 ordered by customers, SommaOrdF and SottraiOrdC together give 10
// + 5 - 3 = 12. The result may be negative.
double TAgentInventario::CalcolaQtaUtile(const std::string& Codice, const std::string& Estensione) {
  double q = QuantitaPresenteArticolo(Codice, Estensione);
  if (!CaricaProgMag(Codice, Estensione)) return q;
  Statement& p = *FSQLLoadProgMag;
  if (Flag("SommaPrecarichi")) q += p.AsDouble("QPRECARICATA");
  if (Flag("SottraiPrescarichi")) q -= p.AsDouble("QPRESCARICATA");
  if (Flag("SommaOrdF")) q += p.AsDouble("ORDINIFOR");
  if (Flag("SottraiOrdC")) q -= p.AsDouble("ORDINICLI");
  if (Flag("SottraiDifettosi")) q -= p.AsDouble("QUANTITADIFETT");
  return q;
}

TInventarioUltimaVendita TAgentInventario::LeggiUltimaVendita(const std::string& Codice,
                                                               const std::string& Estensione, double Q) {
  TInventarioUltimaVendita vendita;
  if (!Flag("UltimaVendita_AbilitaTerm")) return vendita;
  // Set before any lookup, so an enabled setting shows even when no sale is found.
  vendita.Esponi = true;
  const std::string elenco = Parametro("UltimaVendita_Causali");
  if (Magazzino() == 0 || elenco.empty()) return vendita;

  // A list made only of blanks names no sale causal: no sale is found.
  const std::vector<std::string> causali = DividiCausali(elenco);
  Date ultima;
  if (!causali.empty()) {
    // The statement has one parameter for each causal, :CAUSALE1, :CAUSALE2 and so on. It is built
    // once and reused, which holds because the setting is kept for the whole operation and the
    // number of causals cannot change in between.
    if (!FSQLCalcUltimaVendita) {
      std::string testo = inventario_sql::kCalcUltimaVenditaInizio;
      for (std::size_t i = 0; i < causali.size(); ++i)
        testo += (i ? ", :CAUSALE" : ":CAUSALE") + std::to_string(i + 1);
      testo += inventario_sql::kCalcUltimaVenditaFine;
      FSQLCalcUltimaVendita = std::make_unique<Statement>(operazione_.Db(), operazione_.GetTransaction(), testo);
    }
    Statement& s = *FSQLCalcUltimaVendita;
    s.SetString("CODICEARTICOLO", Codice);
    inventario_sql::ImpostaEstensione(s, "ESTENSIONECODICEART", Estensione);
    for (std::size_t i = 0; i < causali.size(); ++i) s.SetString("CAUSALE" + std::to_string(i + 1), causali[i]);
    s.ExecuteFirstRow();
    if (!s.Eof()) ultima = s.AsDate("DATA");
    s.Close();
  }

  const std::int32_t mesi = Intero("UltimaVendita_MesiSoglia");
  // The threshold is reported even when no sale was found. A setting of 0 or less leaves it zero,
  // which means no threshold.
  if (mesi > 0) vendita.DataSoglia = MesiPrima(Date::Today(), mesi);
  if (ultima.IsZero()) return vendita;
  // Type 1 is an article with stock, or one not yet counted in this inventory; the log is queried
  // only when Q is not positive. A counted article without stock gets a date and type only if
  // there is a threshold.
  if (Q > 0 || !ArticoloGiaInventariato(Codice, Estensione)) {
    vendita.Data = ultima;
    vendita.Tipo = 1;
  } else if (!vendita.DataSoglia.IsZero()) {
    vendita.Data = ultima;
    // A sale on the threshold day itself is type 3. On 15 June 2024 with 6 months the threshold is
    // 15 December 2023: a sale on 20 December is type 2, one on 15 December type 3.
    vendita.Tipo = ultima > vendita.DataSoglia ? 2 : 3;
  }
  return vendita;
}

// Uses the same statement as ArticoloGiaInventariato, limited to the current warehouse and
// inventory name. Both set every parameter and close it after reading, so neither depends on what
// the other left.
std::vector<TInventarioInfoLog> TAgentInventario::CaricaInfoLog(const std::string& Codice,
                                                                const std::string& Estensione) {
  Statement& s = Sql(FSQLLoadLogInventario, inventario_sql::kLoadLogInventario);
  s.SetString("CODICEARTICOLO", Codice);
  inventario_sql::ImpostaEstensione(s, "ESTENSIONECODICE", Estensione);
  s.SetInt32("NR_MAGAZZINO", Magazzino());
  s.SetString("NOMEINVENTARIO", Parametro("NomeInventario"));
  std::vector<TInventarioInfoLog> log;
  for (s.Execute(); !s.Eof(); s.Fetch()) {
    TInventarioInfoLog riga;
    riga.SetDataOra(s.AsDate("DATA"), s.AsTime("ORA"));
    riga.QuantitaRilevata = s.AsInteger("QUANTITARILEVATA");
    log.push_back(std::move(riga));
  }
  s.Close();
  return log;
}

}  // namespace corvan
