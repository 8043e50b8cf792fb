/*
 * Finds Unicode white space in UTF-8 text, measured in bytes so that callers can cut string views.
 * The two length functions, one looking forward and one back, decode a character and test its code
 * point; the trims call them until they return 0, and the blank test rests on the trim. The views
 * returned point into the caller's text, and nothing is copied.
 */
#include "lib/white_space.h"

#include "lib/utf8.h"

namespace velmo::lib {

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const auto character = utf8_character_at(text.substr(pos));
    return character && is_unicode_white_space(character->code_point) ? character->length : 0;
}

std::size_t white_space_length_before(std::string_view text, std::size_t end) {
    // Every white-space character is at most three bytes long.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        // A slice counts only if one character fills it, for U+3000 (E3 80 80) the third try. In
        // `a` plus a stray 80 the two-byte slice decodes as `a` alone, so it is passed over.
        const auto character = utf8_character_at(text.substr(end - length, length));
        if (character && character->length == length)
            return is_unicode_white_space(character->code_point) ? length : 0;
    }
    return 0;
}

std::string_view trim_white_space_end(std::string_view text) {
    while (const auto length = white_space_length_before(text, text.size()))
        text.remove_suffix(length);
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    while (const auto length = white_space_length_at(text, 0)) text.remove_prefix(length);
    return trim_white_space_end(text);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

bool is_free_of_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto character = utf8_character_at(text);
        if (!character || is_unicode_white_space(character->code_point)) return false;
        text.remove_prefix(character->length);
    }
    return true;
}

}  // namespace velmo::lib
