/*
 * Cuts Unicode white space from the ends of UTF-8 text without copying; the result is a view of
 * the caller's bytes and must not outlive them. Each pass finds one whole sequence at an end,
 * decodes it and drops it if it is white space. Malformed bytes stop the trimming and stay in the
 * text.
 */
#include "storage/text_trim.h"

#include <cstdint>

namespace velmo::storage {
namespace {

// The Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
    // U+200B, the zero width space, lies just past the 0x2000 to 0x200A range and is kept.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// The code point of the (valid) UTF-8 sequence text[pos, pos + length).
std::uint32_t decode(std::string_view text, size_t pos, size_t length) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The mask strips the length bits from the lead byte, then each further byte adds six bits. E3
    // 80 80 gives 3, then 0xC0, then 0x3000.
    std::uint32_t cp = length == 1   ? lead
                       : length == 2 ? (lead & 0x1F)
                       : length == 3 ? (lead & 0x0F)
                                     : (lead & 0x07);
    for (size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return cp;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// 0 for a byte that cannot start a character.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool whole_sequence(std::string_view text, size_t pos, size_t length) {
    // Rejecting length 0 lets callers pass sequence_length's answer unchecked. A lone E3 80 fails
    // too, as it needs three bytes.
    if (length == 0 || pos + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[pos + i]))) return false;
    }
    return true;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
    while (!text.empty()) {
        size_t start = text.size() - 1;
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const size_t length = text.size() - start;
        // The bytes walked back over must be exactly what the lead byte promises: "a" followed by
        // a stray 0x80 gives length 2 against 1, and trimming stops.
        if (length != sequence_length(static_cast<unsigned char>(text[start])) ||
            !whole_sequence(text, start, length)) {
            break;
        }
        if (!is_white_space(decode(text, start, length))) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const size_t length = sequence_length(static_cast<unsigned char>(text[0]));
        // The sequence is checked first because decode reads `length` bytes without a bounds test.
        if (!whole_sequence(text, 0, length) || !is_white_space(decode(text, 0, length))) break;
        text.remove_prefix(length);
    }
    return trim_white_space_end(text);
}

}  // namespace velmo::storage
