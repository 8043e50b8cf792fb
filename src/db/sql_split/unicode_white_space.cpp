/*
 * Measures the white space character starting at, or ending just before, a byte position in UTF-8
 * text. Both lookups decode candidates of one to three bytes; a failed decode yields 0xFFFFFFFF,
 * which the white space test rejects, so they return 0.
 */
#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::sql_split {
namespace {

// Decodes a well-formed UTF-8 character of `length` bytes at `pos`; 0xFFFFFFFF when malformed.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
    if (pos + length > text.size()) return 0xFFFFFFFF;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (length == 1) return lead < 0x80 ? lead : 0xFFFFFFFF;
    const unsigned char lead_mask = length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07;
    const unsigned char lead_tag = length == 2 ? 0xC0 : length == 3 ? 0xE0 : 0xF0;
    if ((lead & ~lead_mask & 0xFF) != lead_tag) return 0xFFFFFFFF;
    char32_t cp = lead & lead_mask;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0xFFFFFFFF;
        // For C2 A0 the lead leaves 2, and (2 << 6) | 0x20 gives 0xA0.
        cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
}

}  // namespace

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
    // Three bytes suffice, as the highest code point accepted, 0x3000, takes three.
    for (std::size_t length = 1; length <= 3; ++length)
        if (is_unicode_white_space(decode(text, pos, length))) return length;
    return 0;
}

std::size_t white_space_length_before(std::string_view text, std::size_t end) {
    // A candidate starting inside a character begins with a continuation byte, which decode
    // refuses as a lead. The bound on end keeps the subtraction from wrapping.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (is_unicode_white_space(decode(text, end - length, length))) return length;
    return 0;
}

}  // namespace velmo::db::sql_split
