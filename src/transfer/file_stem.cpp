/*
 * Cuts a path down to its trimmed stem, and rewrites UTF-8 text one character at a time into a
 * piece of a file name.
 */
#include "transfer/file_stem.h"

#include <unicode/uchar.h>

#include <filesystem>

#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::transfer {

std::string file_stem_or(const std::string& path, const std::string& fallback) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const auto trimmed = lib::trim_white_space(stem);
    return trimmed.empty() ? fallback : std::string(trimmed);
}

}  // namespace velmo::transfer

namespace velmo::transfer {

namespace {

// Alphabetic or numeric in the Unicode sense, in any script.
bool letter_or_number(UChar32 c) {
    if (u_isUAlphabetic(c)) return true;
    // The alphabetic property leaves out decimal digits, so the number categories are asked too:
    // "7" passes as a decimal digit, "²" as another number.
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

void file_name_part(std::string_view text, std::string& out) {
    while (!text.empty()) {
        const auto character = lib::utf8_character_at(text);
        if (!character) {
            // Only one byte is skipped, so decoding resumes at the very next one and a valid
            // character right after a bad byte is kept.
            out += '_';
            text.remove_prefix(1);
            continue;
        }
        const auto c = static_cast<UChar32>(character->code_point);
        if (c == '-' || letter_or_number(c))
            out.append(text.substr(0, character->length));
        else
            out += '_';
        text.remove_prefix(character->length);
    }
}

}  // namespace velmo::transfer
