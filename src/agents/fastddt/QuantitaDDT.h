#pragma once
// Quantities of the fast delivery note are whole numbers: every quantity read
// from the database is cut toward zero (and held within 32 bits), and the
// numbers shown to the terminal are grouped by thousands with the Italian
// separator ("1.234"). Pure; thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvan {

class Statement;

// Column `colonna` of the current row as a whole number; NULL reads as 0.
std::int32_t QuantitaIntera(Statement& st, std::string_view colonna);

// `n` with "." between groups of three digits, no decimals ("###,##0").
std::string FormattaQuantita(std::int64_t n);

}  // namespace corvan
