/*
 * Classifies and measures characters of UTF-8 shell text at byte offsets, with ASCII decided by
 * direct comparison and the rest decoded and looked up in ICU. The word functions build on one
 * decoder that reports a length of 0 for a bad position or byte sequence, which callers must treat
 * as "no character" and not step over.
 */
#include "db/mongo/shell/chars.h"

#include <unicode/uchar.h>

#include "lib/utf8.h"

namespace velmo::db::mongo::shell {

bool is_word_start(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || is_word_start(c);
    return is_word_start(c) || u_isdigit(static_cast<UChar32>(c));
}

// At most four bytes are handed to the decoder, the longest a UTF-8 character can be. The end of
// the text and invalid bytes both give length 0.
DecodedChar decode_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return {byte, 1};
    const auto c = lib::utf8_character_at(text.substr(pos, 4));
    if (!c) return {};
    return {c->code_point, c->length};
}

// The first character must be a word start, the later ones may also be digits: "a1.b" gives 2,
// "1a" gives 0.
std::size_t word_length(std::string_view text, std::size_t pos) {
    std::size_t p = pos;
    while (p < text.size()) {
        const auto byte = static_cast<unsigned char>(text[p]);
        if (byte < 0x80) {
            if (!is_word_char(byte) || (p == pos && byte >= '0' && byte <= '9')) break;
            ++p;
            continue;
        }
        const auto c = decode_char(text, p);
        // Stopping at length 0 also keeps the loop from standing still on invalid bytes.
        if (c.length == 0 || !(p == pos ? is_word_start(c.code) : is_word_char(c.code))) break;
        p += c.length;
    }
    return p - pos;
}

bool word_starts_at(std::string_view text, std::size_t pos) {
    const auto c = decode_char(text, pos);
    return c.length != 0 && is_word_start(c.code);
}

bool is_bare_word(std::string_view text) {
    return !text.empty() && word_length(text, 0) == text.size();
}

std::size_t character_count(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter
    // counts once.
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

std::size_t line_comment_end(std::string_view text, std::size_t pos) {
    const auto end = text.find_first_of("\n\r", pos);
    return end == std::string_view::npos ? text.size() : end;
}

}  // namespace velmo::db::mongo::shell
