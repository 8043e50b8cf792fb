#pragma once

// The one case rule of every search and filter: Unicode full case folding, which no locale
// changes (in a Turkish session "ADMIN" still folds to "admin"). Fold both the typed text and
// each text searched, then compare bytes.

#include <string>
#include <string_view>

namespace velmo::lib {

// Bytes that are not valid UTF-8 become U+FFFD.
std::string search_fold(std::string_view text);

// Whether `text` holds `folded_needle`, itself already folded.
bool search_holds(std::string_view text, std::string_view folded_needle);

}  // namespace velmo::lib
