#pragma once
// Text in a code page other than UTF-8, converted with iconv: what the label
// printers of the service machine read. The code page is the service setting
// "CodePage" (section "CONFIG" of "ParametriCorvanTerm.ini"), by default
// "WINDOWS-1252", the code page of the terminals' labels; any name iconv knows
// is accepted.
// Pure functions apart from reading the setting; thread-safe.

#include <stdexcept>
#include <string>
#include <string_view>

namespace corvan {

inline constexpr const char* kCodePagePredefinita = "WINDOWS-1252";

// The code page is not one iconv knows; the message names it (a value of the
// service settings, never of a request).
class CodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The "CodePage" setting, read now; kCodePagePredefinita when missing or blank.
std::string CodePageServizio();

// UTF-8 text as bytes of `codePage`. A character the code page lacks, and a
// malformed UTF-8 byte, becomes "?". Throws CodePageError.
std::string Utf8ACodePage(std::string_view testo, const std::string& codePage);

}  // namespace corvan
