/*
 * Parses a metrics text line by line into samples and a map from family to type, throwing at the
 * first rule broken. Leggi uses the TYPE lines read so far to decide which family a sample belongs
 * to, and checks histograms only at the end, when their samples are all stored. That last pass
 * looks samples up with Valore, the same lookup tests use on the finished object.
 */
#include "support/Prometheus.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace corvan::test {
namespace {

[[noreturn]] void Errore(int riga, const std::string& perche) {
  throw std::runtime_error("exposition line " + std::to_string(riga) + ": " + perche);
}

bool NomeMetrica(const std::string& n) {
  if (n.empty()) return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const char c = n[i];
    const bool lettera = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    // A digit is accepted from the second character on: "a1" passes, "1a" does not.
    if (!lettera && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool NomeEtichetta(const std::string& n) { return NomeMetrica(n) && n.find(':') == std::string::npos; }

double Numero(const std::string& t, int riga) {
  if (t == "+Inf" || t == "Inf") return INFINITY;
  if (t == "-Inf") return -INFINITY;
  if (t == "NaN") return NAN;
  if (t.empty()) Errore(riga, "missing value");
  char* fine = nullptr;
  const double v = std::strtod(t.c_str(), &fine);
  // strtod stops at the first character it cannot use, so "12x" leaves fine on the x and is
  // refused.
  if (*fine != '\0') Errore(riga, "bad value \"" + t + "\"");
  return v;
}

// The family a sample belongs to: histogram and summary suffixes removed when
// the base name has that TYPE.
std::string Famiglia(const std::string& nome, const std::map<std::string, std::string>& tipi) {
  // With "TYPE lat histogram" read, lat_sum belongs to lat; without it, or when lat is a counter,
  // lat_sum is a family of its own.
  for (const char* s : {"_bucket", "_sum", "_count"}) {
    const std::string suffisso = s;
    if (nome.size() > suffisso.size() && nome.compare(nome.size() - suffisso.size(), suffisso.size(), suffisso) == 0) {
      const std::string base = nome.substr(0, nome.size() - suffisso.size());
      auto it = tipi.find(base);
      if (it != tipi.end() && (it->second == "histogram" || it->second == "summary")) return base;
    }
  }
  return nome;
}

}  // namespace

Esposizione Esposizione::Leggi(const std::string& testo) {
  Esposizione e;
  // getline would accept an unfinished last line without notice, so a cut-off text has to be
  // caught here. An empty text passes and gives an empty result.
  if (!testo.empty() && testo.back() != '\n') Errore(0, "the text does not end with a line feed");
  std::istringstream in(testo);
  std::string linea;
  int riga = 0;
  std::set<std::string> famiglieViste;  // families whose samples are over
  // Family of the latest sample. It enters famiglieViste only when a sample of another family
  // arrives, so the TYPE check has to consult both.
  std::string famigliaCorrente;
  std::set<std::string> chiaviViste;
  while (std::getline(in, linea)) {
    ++riga;
    if (linea.empty()) continue;
    if (linea[0] == '#') {
      std::istringstream parole(linea);
      std::string cancelletto, tipo, nome;
      parole >> cancelletto >> tipo >> nome;
      if (tipo != "HELP" && tipo != "TYPE") continue;  // a plain comment
      if (!NomeMetrica(nome)) Errore(riga, "bad metric name in " + tipo);
      if (tipo == "TYPE") {
        std::string valore;
        parole >> valore;
        static const std::set<std::string> kTipi = {"counter", "gauge", "histogram", "summary", "untyped"};
        if (!kTipi.count(valore)) Errore(riga, "unknown type " + valore);
        if (e.tipi_.count(nome)) Errore(riga, "second TYPE for " + nome);
        if (famiglieViste.count(nome) || famigliaCorrente == nome) Errore(riga, "TYPE after the samples of " + nome);
        e.tipi_[nome] = valore;
      }
      continue;
    }
    Campione c;
    std::size_t i = 0;
    while (i < linea.size() && linea[i] != '{' && linea[i] != ' ') ++i;
    c.nome = linea.substr(0, i);
    if (!NomeMetrica(c.nome)) Errore(riga, "bad metric name \"" + c.nome + "\"");
    if (i < linea.size() && linea[i] == '{') {
      ++i;
      // Each turn reads one name="value" pair. The closing brace is tested first, so both {} and a
      // trailing comma, as in {a="1",}, are accepted. A line that ends after a comma gives an
      // empty name, which the name check refuses.
      while (true) {
        if (i < linea.size() && linea[i] == '}') {
          ++i;
          break;
        }
        std::size_t inizio = i;
        while (i < linea.size() && linea[i] != '=') ++i;
        const std::string nome = linea.substr(inizio, i - inizio);
        if (!NomeEtichetta(nome)) Errore(riga, "bad label name \"" + nome + "\"");
        if (i + 1 >= linea.size() || linea[i + 1] != '"') Errore(riga, "label value not quoted");
        // Skips the equals sign and the opening quote, both known to be there after the check
        // above.
        i += 2;
        std::string valore;
        // The value is read character by character because commas, braces and escaped quotes may
        // stand inside it; only an unescaped quote ends it.
        for (;;) {
          if (i >= linea.size()) Errore(riga, "label value not closed");
          const char ch = linea[i++];
          if (ch == '"') break;
          if (ch == '\\') {
            if (i >= linea.size()) Errore(riga, "escape at the end");
            const char dopo = linea[i++];
            if (dopo == '\\') valore += '\\';
            else if (dopo == '"') valore += '"';
            else if (dopo == 'n') valore += '\n';
            else Errore(riga, "bad escape in label value");
          } else {
            valore += ch;
          }
        }
        if (!c.etichette.emplace(nome, valore).second) Errore(riga, "label " + nome + " given twice");
        if (i < linea.size() && linea[i] == ',') ++i;
        else if (i >= linea.size() || linea[i] != '}') Errore(riga, "expected , or }");
      }
    }
    if (i >= linea.size() || linea[i] != ' ') Errore(riga, "expected a blank before the value");
    std::istringstream resto(linea.substr(i + 1));
    std::string valore, tempo, avanzo;
    // Absent fields stay empty. Numero refuses a missing value; the timestamp is checked as a
    // number and then dropped.
    resto >> valore >> tempo >> avanzo;
    if (!avanzo.empty()) Errore(riga, "text after the timestamp");
    if (!tempo.empty()) Numero(tempo, riga);
    c.valore = Numero(valore, riga);

    const std::string famiglia = Famiglia(c.nome, e.tipi_);
    // For samples of families a, b, a: the first b moves a into famiglieViste, and the second a is
    // then refused.
    if (famiglia != famigliaCorrente) {
      if (famiglieViste.count(famiglia)) Errore(riga, "samples of " + famiglia + " are not together");
      if (!famigliaCorrente.empty()) famiglieViste.insert(famigliaCorrente);
      famigliaCorrente = famiglia;
    }
    // The map yields labels in sorted order, so the same labels written in another order give the
    // same key and count as a duplicate.
    std::string chiave = c.nome;
    for (const auto& [k, v] : c.etichette) chiave += "\x1f" + k + "=" + v;
    if (!chiaviViste.insert(chiave).second) Errore(riga, "sample given twice: " + c.nome);
    const std::string tipo = e.Tipo(famiglia);
    // NaN needs its own test because comparing it with 0 is false.
    if (tipo == "counter" && (c.valore < 0 || std::isnan(c.valore))) Errore(riga, "negative counter " + c.nome);
    if (tipo == "histogram" && c.nome == famiglia) Errore(riga, "histogram sample without suffix: " + c.nome);
    if (tipo == "histogram" && c.nome == famiglia + "_bucket" && !c.etichette.count("le"))
      Errore(riga, "bucket without le: " + c.nome);
    e.campioni_.push_back(std::move(c));
  }

  // Histograms: cumulative buckets ending in +Inf, equal to _count.
  for (const auto& [famiglia, tipo] : e.tipi_) {
    if (tipo != "histogram") continue;
    // Buckets are grouped by their labels without le, so each label combination is checked as a
    // histogram of its own. Within a group they keep the order of the text, which the check for
    // rising bounds depends on.
    std::map<std::map<std::string, std::string>, std::vector<std::pair<double, double>>> serie;
    for (const Campione& c : e.campioni_) {
      if (c.nome != famiglia + "_bucket") continue;
      auto etichette = c.etichette;
      // Works on a copy, so the stored sample keeps its le. A missing le becomes an empty string
      // here, which Numero refuses.
      const double le = Numero(etichette["le"], 0);
      etichette.erase("le");
      serie[etichette].push_back({le, c.valore});
    }
    for (auto& [etichette, secchi] : serie) {
      double prima = -INFINITY, conteggioPrima = 0;
      for (auto [le, n] : secchi) {
        // Equal bounds are refused but equal counts are allowed: bounds 1, 2, +Inf with counts 3,
        // 3, 5 pass, provided _count is 5.
        if (le <= prima) Errore(0, famiglia + ": bucket bounds not increasing");
        if (n < conteggioPrima) Errore(0, famiglia + ": buckets not cumulative");
        prima = le;
        conteggioPrima = n;
      }
      if (secchi.empty() || !std::isinf(secchi.back().first)) Errore(0, famiglia + ": no +Inf bucket");
      auto conteggio = e.Valore(famiglia + "_count", etichette);
      if (!conteggio || *conteggio != secchi.back().second) Errore(0, famiglia + ": +Inf bucket differs from _count");
      if (!e.Valore(famiglia + "_sum", etichette)) Errore(0, famiglia + ": no _sum");
    }
  }
  return e;
}

std::string Esposizione::Tipo(const std::string& famiglia) const {
  auto it = tipi_.find(famiglia);
  return it == tipi_.end() ? std::string() : it->second;
}

std::optional<double> Esposizione::Valore(const std::string& nome,
                                          const std::map<std::string, std::string>& etichette) const {
  for (const Campione& c : campioni_)
    if (c.nome == nome && c.etichette == etichette) return c.valore;
  return std::nullopt;
}

// With c{m="a"} at 2 and c{m="a",s="1"} at 3, the filter m=a gives 5. An empty filter adds up
// every sample of that name. No match gives 0, so use Valore to tell an absent sample from a zero
// one.
double Esposizione::Somma(const std::string& nome, const std::map<std::string, std::string>& filtro) const {
  double somma = 0;
  for (const Campione& c : campioni_) {
    if (c.nome != nome) continue;
    bool tutte = true;
    for (const auto& [k, v] : filtro) {
      auto it = c.etichette.find(k);
      if (it == c.etichette.end() || it->second != v) tutte = false;
    }
    if (tutte) somma += c.valore;
  }
  return somma;
}

}  // namespace corvan::test
