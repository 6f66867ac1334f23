#pragma once
// Text rules of the delivery notes: the tags of a customer's technical notes
// and the apostrophe the management system stores as an acute accent.
// Pure functions; thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace corvan {

// The value of the first tag opened by `apertura` (matched exactly, case
// included) in `note`: the text after it up to the first ">" that follows.
// None when the tag is missing or its first occurrence is not closed.
std::optional<std::string> ValoreTag(std::string_view note, std::string_view apertura);

// Every "'" replaced by "´", as the management system stores apostrophes in
// descriptive texts.
std::string ConAccentoAcuto(std::string_view testo);

}  // namespace corvan
