/*
 * Turns a quantity column into a bounded 32-bit whole number and a whole number into grouped text;
 * the two functions share no state.
 */
#include "agents/fastddt/QuantitaDDT.h"

#include <cmath>
#include <limits>

#include "db/Statement.h"

namespace corvan {

std::int32_t QuantitaIntera(Statement& st, std::string_view colonna) {
  const double q = std::trunc(st.AsDouble(colonna));
  if (std::isnan(q)) return 0;
  // The range is tested on the double, because casting an out-of-range value to an integer is
  // undefined.
  if (q >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (q <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(q);
}

std::string FormattaQuantita(std::int64_t n) {
  const bool negativo = n < 0;
  // Unsigned, so the smallest value has a magnitude too.
  std::uint64_t valore = negativo ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string cifre = std::to_string(valore);
  std::string testo;
  for (std::size_t i = 0; i < cifre.size(); ++i) {
    // A dot precedes a digit when the digits left are a multiple of three: 1234567 gets them at i
    // = 1 and i = 4.
    if (i > 0 && (cifre.size() - i) % 3 == 0) testo += '.';
    testo += cifre[i];
  }
  return negativo ? "-" + testo : testo;
}

}  // namespace corvan
