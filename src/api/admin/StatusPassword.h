#pragma once
// The password of the administration listener ("PasswordStato"), kept in the
// settings only as a salted hash: PBKDF2-HMAC-SHA256 written as
// "pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>". The password
// itself is never stored, logged or compared as text. A hash carries its own
// count, so hashes made with an earlier count (100000) go on verifying while
// new ones take the current one.

#include <string>
#include <string_view>

namespace corvan {

inline constexpr unsigned kStatusPasswordIterations = 600000;
// The most iterations a hash may ask for. A derivation costs about 0.2 s of
// one core per 600000 iterations here, and a count in the settings file
// must not make every try at the listener's password many seconds of work.
inline constexpr unsigned kMaxStatusPasswordIterations = 2000000;

// A new hash of `password` with a fresh random salt of 16 bytes.
std::string HashStatusPassword(std::string_view password, unsigned iterazioni = kStatusPasswordIterations);

// True when `password` matches `hash`; false for a hash not of the form above
// or asking for more than kMaxStatusPasswordIterations iterations (refused
// before any derivation). The derived keys are compared in constant time.
bool VerifyStatusPassword(std::string_view password, std::string_view hash);

enum class StatusPasswordHashForm {
  Valid,
  Malformed,        // not of the form above (an empty setting included)
  TooManyIterations  // of the form above, with a count beyond the limit
};
// What `hash` is: the listener refuses to start beyond loopback with a setting
// it could never match or would not verify, and says which.
StatusPasswordHashForm ExamineStatusPasswordHash(std::string_view hash);
bool StatusPasswordHashValid(std::string_view hash);

}  // namespace corvan
