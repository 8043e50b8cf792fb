#pragma once

// Character classes of the shell language on UTF-8 text, shared by the parser, the value reader
// and the writer.

#include <cstddef>
#include <string_view>

namespace velmo::db::mongo::shell {

// An ASCII letter, "_", "$", or a character from U+00AA on with the Unicode Alphabetic property.
bool is_word_start(char32_t c);
// A word start or a decimal digit of any script.
bool is_word_char(char32_t c);

struct DecodedChar {
    char32_t code = 0;
    std::size_t length = 0;  // 0: no valid UTF-8 character starts there
};
DecodedChar decode_char(std::string_view text, std::size_t pos);

// The byte length of the run of word characters at `pos` (0 when none starts there).
std::size_t word_length(std::string_view text, std::size_t pos);
// Whether the character at `pos` is a word start.
bool word_starts_at(std::string_view text, std::size_t pos);

// Whole text a word: not empty, a word start, then word characters.
bool is_bare_word(std::string_view text);

// Where a line comment running from `pos` ends: at a line feed or a carriage return, which both
// end a line to the shell; the text's size when neither follows.
std::size_t line_comment_end(std::string_view text, std::size_t pos);

// The number of characters (code points) in the first `bytes` bytes of valid UTF-8 text.
std::size_t character_count(std::string_view text, std::size_t bytes);

}  // namespace velmo::db::mongo::shell
