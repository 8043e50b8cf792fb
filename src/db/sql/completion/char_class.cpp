/*
 * Decodes UTF-8 at byte offsets and classifies the code points. decode_at is the base: both
 * boundary searches step back over continuation bytes and then ask it whether a whole character
 * really starts there, and unicode_lower walks the text with it. Malformed bytes count as one-byte
 * characters throughout, so a scan moves on over broken text.
 */
#include "db/sql/completion/char_class.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

#include "db/sql_split/unicode_white_space.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::completion {

// Past the end the answer is invalid but still has length 1, so a loop that advances by the length
// must check the bound itself.
DecodedChar decode_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return {byte, 1, true};
    std::int32_t i = 0;
    UChar32 c = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    // Four bytes are the longest UTF-8 character; the cap also keeps the narrowing to 32 bits in
    // range for a text of any size.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
    U8_NEXT(s, i, n, c);  // NOLINT(bugprone-inc-dec-in-conditions): ICU's own macro
    // U8_NEXT may have moved i over several bytes of a broken sequence; the length is 1
    // regardless, so the following bytes are examined on their own.
    if (c < 0) return {byte, 1, false};
    return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

std::size_t previous_char_start(std::string_view text, std::size_t end) {
    if (end == 0) return 0;
    std::size_t start = end - 1;
    // A character has at most three continuation bytes (10xxxxxx), which bounds the walk back.
    for (int back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
        --start;
    }
    const auto decoded = decode_at(text, start);
    // The character must end exactly at `end`. For the bytes C3 A9 and end 2, start is 0 and 0 + 2
    // matches; a stray continuation byte fails and stands alone.
    if (decoded.valid && start + decoded.length == end) return start;
    return end - 1;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    std::size_t start = pos;
    for (int back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
        --start;
    }
    if (start == pos) return pos;
    const auto decoded = decode_at(text, start);
    // Moves back only if the character found covers pos; otherwise the byte at pos is a stray and
    // is its own boundary.
    return decoded.valid && start + decoded.length > pos ? start : pos;
}

bool is_letter_or_digit(char32_t code) {
    if (code < 0x80)
        return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
               (code >= '0' && code <= '9');
    const auto c = static_cast<UChar32>(code);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    // Adds numbers that are not alphabetic, such as ½.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_lexer_word_char(char32_t code) {
    return code == '_' || code == '$' || code == '@' || is_letter_or_digit(code);
}

bool is_prefix_word_char(char32_t code) {
    return code == '_' || code == '$' || is_letter_or_digit(code);
}

bool is_unicode_white_space(char32_t code) {
    return sql_split::is_unicode_white_space(code);
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out += lib::ascii_lower(static_cast<char>(byte));
            ++pos;
            continue;
        }
        const auto decoded = decode_at(text, pos);
        if (!decoded.valid) {
            out += text[pos];
            ++pos;
            continue;
        }
        // The lowered character can take fewer bytes: the Kelvin sign's three become the one of
        // "k". Offsets into the result therefore need not match the source, and pos advances by
        // the source length.
        const UChar32 lowered = u_tolower(static_cast<UChar32>(decoded.code));
        char buffer[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), n, 4, lowered, error);
        if (error)
            out.append(text.substr(pos, decoded.length));
        else
            out.append(buffer, static_cast<std::size_t>(n));
        pos += decoded.length;
    }
    return out;
}

}  // namespace velmo::db::sql::completion
