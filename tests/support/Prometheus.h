#pragma once
// A strict reader of the Prometheus text exposition format (version 0.0.4),
// for tests that check what a service exposes. It refuses what a scraper
// would refuse or misread: bad metric or label names, bad escapes, duplicate
// labels or samples, a TYPE after the family's samples or given twice, a
// family whose samples are not together, a histogram whose buckets are not
// cumulative or whose +Inf bucket differs from its _count.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvan::test {

struct Campione {
  std::string nome;
  std::map<std::string, std::string> etichette;
  double valore = 0;
};

class Esposizione {
 public:
  // Throws std::runtime_error naming the line at fault.
  static Esposizione Leggi(const std::string& testo);

  const std::vector<Campione>& Campioni() const { return campioni_; }
  // The TYPE of a family ("counter", ...); empty when none was given.
  std::string Tipo(const std::string& famiglia) const;
  // The value of the sample with exactly these labels, if there is one.
  std::optional<double> Valore(const std::string& nome, const std::map<std::string, std::string>& etichette = {}) const;
  // The sum of the samples of `nome` whose labels include `filtro`.
  double Somma(const std::string& nome, const std::map<std::string, std::string>& filtro = {}) const;

 private:
  std::vector<Campione> campioni_;
  std::map<std::string, std::string> tipi_;
};

}  // namespace corvan::test
