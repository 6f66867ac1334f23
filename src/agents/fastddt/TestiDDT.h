#pragma once
// Texts of the fast delivery note: messages about the note a request names,
// the tags of a customer's technical notes and the apostrophe the management
// system stores as an acute accent.
// Pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvan {

// Messages about the note a request names; the id is the request's number,
// written in decimal, never text from the request.
// "Il DDT ID {id} non è stato trovato".
std::string DDTNonTrovato(std::int32_t idDDT);
// The note is made out to another customer than the order's.
std::string DDTDiAltroCliente(std::int32_t idDDT);
// The note is already unloaded: its stock is booked.
std::string DDTGiaScaricato(std::int32_t idDDT);

// Another terminal is working on the same order, note or customer and the
// wait for it ran out.
inline constexpr const char* kInAggiornamento =
    "L'ordine o il DDT sono in aggiornamento su un altro terminale: riprovare tra qualche istante";

// The value of the first tag opened by `apertura` (matched exactly, case
// included) in `note`: the text after it up to the first ">" that follows.
// None when the tag is missing or its first occurrence is not closed.
std::optional<std::string> ValoreTag(std::string_view note, std::string_view apertura);

// Every "'" replaced by "´", as the management system stores apostrophes in
// descriptive texts.
std::string ConAccentoAcuto(std::string_view testo);

}  // namespace corvan
