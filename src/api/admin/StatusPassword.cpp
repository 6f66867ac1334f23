/*
 * Makes the salted password hash kept as text and checks a password against it. One strict parser
 * reads such a text for both the check and the examination, so a text examined as valid is exactly
 * one the check will go on to derive from. The check repeats the derivation with the salt and
 * count found in the text, then compares the results. No state is kept between calls.
 */
#include "api/admin/StatusPassword.h"

#include <openssl/evp.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace corvan {
namespace {

constexpr std::string_view kPrefisso = "pbkdf2-sha256";
constexpr std::size_t kByteSale = 16;
// Length derived, demanded when reading and compared; changing it makes every stored hash
// malformed. The salt may be any non-empty length when read.
constexpr std::size_t kByteChiave = 32;

std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char* kCifre = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kCifre[b >> 4];
    out += kCifre[b & 0xf];
  }
  return out;
}

// An empty text succeeds with no bytes, so the caller must test for emptiness itself. After a
// failure `bytes` may hold the part already decoded.
bool DaHex(std::string_view testo, std::vector<unsigned char>& bytes) {
  if (testo.size() % 2) return false;
  auto cifra = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes.clear();
  for (std::size_t i = 0; i < testo.size(); i += 2) {
    int alta = cifra(testo[i]), bassa = cifra(testo[i + 1]);
    if (alta < 0 || bassa < 0) return false;
    bytes.push_back(static_cast<unsigned char>(alta * 16 + bassa));
  }
  return true;
}

// OpenSSL's derivation: about five times faster than a generic HMAC over
// a digest engine, so the listener's side of a try costs what a guesser's
// own computer pays for it, not several times more.
std::vector<unsigned char> Deriva(std::string_view password, const std::vector<unsigned char>& sale,
                                  unsigned iterazioni) {
  std::vector<unsigned char> chiave(kByteChiave);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), sale.data(), static_cast<int>(sale.size()),
                        static_cast<int>(iterazioni), EVP_sha256(), static_cast<int>(chiave.size()),
                        chiave.data()) != 1)
    throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
  return chiave;
}

struct Parti {
  unsigned iterazioni = 0;
  std::vector<unsigned char> sale;
  std::vector<unsigned char> chiave;
};

StatusPasswordHashForm Leggi(std::string_view hash, Parti& parti) {
  using Forma = StatusPasswordHashForm;
  std::vector<std::string_view> campi;
  std::size_t da = 0;
  // Empty fields are kept, so a trailing '$' gives a fifth field and the text is refused.
  for (;;) {
    auto a = hash.find('$', da);
    campi.push_back(hash.substr(da, a == std::string_view::npos ? std::string_view::npos : a - da));
    if (a == std::string_view::npos) break;
    da = a + 1;
  }
  if (campi.size() != 4 || campi[0] != kPrefisso || campi[1].empty()) return Forma::Malformed;
  // Digits only; a count of any length beyond the limit stops the sum there.
  unsigned long long n = 0;
  for (char c : campi[1]) {
    if (c < '0' || c > '9') return Forma::Malformed;
    // Stopping the sum keeps it from overflowing: "99999999999" stays at 9999999 after seven
    // digits, while later characters are still checked to be digits.
    if (n <= kMaxStatusPasswordIterations) n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n == 0) return Forma::Malformed;
  if (!DaHex(campi[2], parti.sale) || parti.sale.empty() || !DaHex(campi[3], parti.chiave) ||
      parti.chiave.size() != kByteChiave)
    return Forma::Malformed;
  // Tested last, so this answer means that salt and key were well formed too; `iterazioni` then
  // stays 0.
  if (n > kMaxStatusPasswordIterations) return Forma::TooManyIterations;
  parti.iterazioni = static_cast<unsigned>(n);
  return Forma::Valid;
}

}  // namespace

std::string HashStatusPassword(std::string_view password, unsigned iterazioni) {
  std::random_device casuale;
  std::vector<unsigned char> sale(kByteSale);
  for (auto& b : sale) b = static_cast<unsigned char>(casuale() & 0xff);
  return std::string(kPrefisso) + "$" + std::to_string(iterazioni) + "$" + Hex(sale) + "$" +
         Hex(Deriva(password, sale, iterazioni));
}

bool VerifyStatusPassword(std::string_view password, std::string_view hash) {
  Parti parti;
  if (Leggi(hash, parti) != StatusPasswordHashForm::Valid) return false;
  const auto chiave = Deriva(password, parti.sale, parti.iterazioni);
  unsigned char diverso = 0;
  // Differences gather over all 32 bytes with no early exit, so the time doesn't tell where the
  // first one lies. Both keys have that length: Deriva makes it and Leggi demands it.
  for (std::size_t i = 0; i < kByteChiave; ++i) diverso |= static_cast<unsigned char>(chiave[i] ^ parti.chiave[i]);
  return diverso == 0;
}

StatusPasswordHashForm ExamineStatusPasswordHash(std::string_view hash) {
  Parti parti;
  return Leggi(hash, parti);
}

bool StatusPasswordHashValid(std::string_view hash) {
  return ExamineStatusPasswordHash(hash) == StatusPasswordHashForm::Valid;
}

}  // namespace corvan
