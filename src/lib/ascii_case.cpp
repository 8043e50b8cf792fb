/*
 * Applies the single-character conversions to whole texts; each byte maps to one byte, so lengths
 * are kept.
 */
#include "lib/ascii_case.h"

namespace velmo::lib {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // The loop indexes both texts with one counter and relies on equal sizes.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace velmo::lib
