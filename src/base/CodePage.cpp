#include "base/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "base/ServiceSettings.h"
#include "base/Text.h"

namespace corvan {
namespace {

// Owns one conversion descriptor.
class Convertitore {
 public:
  Convertitore(const std::string& verso, const char* da) : cd_(iconv_open(verso.c_str(), da)) {}
  ~Convertitore() {
    if (Valido()) iconv_close(cd_);
  }
  Convertitore(const Convertitore&) = delete;
  Convertitore& operator=(const Convertitore&) = delete;
  bool Valido() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with `b`; 1 for a stray byte.
std::size_t LunghezzaUtf8(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string CodePageServizio() {
  std::string valore(Trim(ServiceSettings::Read().Text("CodePage")));
  return valore.empty() ? kCodePagePredefinita : valore;
}

std::string Utf8ACodePage(std::string_view testo, const std::string& codePage) {
  Convertitore cd(codePage, "UTF-8");
  if (!cd.Valido()) throw CodePageError("Code page \"" + codePage + "\" non supportata");

  std::string uscita;
  uscita.reserve(testo.size());
  char buffer[4096];
  char* in = const_cast<char*>(testo.data());
  std::size_t restano = testo.size();
  while (restano > 0) {
    char* out = buffer;
    std::size_t spazio = sizeof buffer;
    const std::size_t esito = iconv(cd.Get(), &in, &restano, &out, &spazio);
    uscita.append(buffer, static_cast<std::size_t>(out - buffer));
    if (esito != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A character the code page lacks, a malformed or cut sequence: one "?"
    // for it, and on with the next character.
    std::size_t salto = std::min(restano, LunghezzaUtf8(static_cast<unsigned char>(*in)));
    in += salto;
    restano -= salto;
    uscita.push_back('?');
    iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Shift states of stateful code pages end here.
  char* out = buffer;
  std::size_t spazio = sizeof buffer;
  iconv(cd.Get(), nullptr, nullptr, &out, &spazio);
  uscita.append(buffer, static_cast<std::size_t>(out - buffer));
  return uscita;
}

}  // namespace corvan
