#pragma once
// The password of the administration listener ("PasswordStato"), kept in the
// settings only as a salted hash: PBKDF2-HMAC-SHA256 written as
// "pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>". The password
// itself is never stored, logged or compared as text.

#include <string>
#include <string_view>

namespace corvan {

inline constexpr unsigned kIterazioniPasswordStato = 100000;

// A new hash of `password` with a fresh random salt of 16 bytes.
std::string HashPasswordStato(std::string_view password, unsigned iterazioni = kIterazioniPasswordStato);

// True when `password` matches `hash`; false for a hash not of the form above.
// The derived keys are compared in constant time.
bool VerificaPasswordStato(std::string_view password, std::string_view hash);

// True when `hash` has the form above (the listener refuses to start beyond
// loopback with a setting it could never match).
bool HashPasswordStatoValido(std::string_view hash);

}  // namespace corvan
