/*
 * Splits a text into words in one pass, copying each run of bytes between white space into a
 * string of its own, so the result does not depend on the input's lifetime.
 */
#include "db/sql/ascii_text.h"

#include "lib/white_space.h"

namespace velmo::db::sql {

std::vector<std::string> white_space_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    while (at < text.size()) {
        // White space may span several bytes, so the scan advances by the length found; a second
        // space in a row finds no open word and adds nothing.
        if (const std::size_t space = lib::white_space_length_at(text, at); space > 0) {
            if (start != std::string_view::npos) out.emplace_back(text.substr(start, at - start));
            start = std::string_view::npos;
            at += space;
            continue;
        }
        if (start == std::string_view::npos) start = at;
        ++at;
    }
    if (start != std::string_view::npos) out.emplace_back(text.substr(start));
    return out;
}

}  // namespace velmo::db::sql
