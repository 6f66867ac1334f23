/*
 * Keeps the latest name of each user code in a map under one lock; the name is trimmed, cut and
 * copied before the lock is taken.
 */
#include "agents/user/NomiUtenti.h"

#include "base/Text.h"

namespace corvan {

void NomiUtenti::Ricorda(std::int32_t utente, std::string_view nome) {
  nome = Trim(nome);
  if (nome.size() > kLunghezzaMassima) {
    // Cut before a character, never inside one.
    std::size_t fine = kLunghezzaMassima;
    while (fine > 0 && (static_cast<unsigned char>(nome[fine]) & 0xC0) == 0x80) --fine;
    // A two-byte character at bytes 127 and 128 moves the cut back to 127.
    nome = nome.substr(0, fine);
  }
  std::string tenuto(nome);
  std::lock_guard guard(lock_);
  auto found = nomi_.find(utente);
  if (found != nomi_.end()) {
    found->second = std::move(tenuto);
  } else if (nomi_.size() < kNomiMassimi) {
    // At the bound a new code is not stored, while known ones still change.
    nomi_.emplace(utente, std::move(tenuto));
  }
}

std::string NomiUtenti::Di(std::int32_t utente) const {
  std::lock_guard guard(lock_);
  auto found = nomi_.find(utente);
  return found == nomi_.end() ? std::string() : found->second;
}

}  // namespace corvan
