/*
 * Compares two quantities under a tolerance that is relative for large values and fixed for small
 * ones.
 */
#include "stock/ConfrontoTolleranza.h"

#include <algorithm>
#include <cmath>

namespace corvan {

namespace {
constexpr double kRisoluzione = 1e-12;
}

int ConfrontaConTolleranza(double a, double b) {
  // For 1000 and 2000 this gives 1e-9.
  const double epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * kRisoluzione, kRisoluzione);
  const double differenza = a > b ? a - b : b - a;
  if (differenza <= epsilon) return 0;
  return a < b ? -1 : 1;
}

}  // namespace corvan
