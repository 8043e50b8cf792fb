#pragma once

// Character classes of the completion lexer and parser, on UTF-8 text.

#include <cstddef>
#include <string_view>

namespace velmo::db::sql::completion {

struct DecodedChar {
    char32_t code = 0;
    std::size_t length = 1;  // bytes; 1 for a byte that starts no valid character
    bool valid = false;
};

DecodedChar decode_at(std::string_view text, std::size_t pos);
// The start of the character that ends at `end` (the last character before it).
std::size_t previous_char_start(std::string_view text, std::size_t end);
// The nearest character boundary at or before `pos` (clamped to the text).
std::size_t floor_char_boundary(std::string_view text, std::size_t pos);

// Unicode Alphabetic or a numeric general category (Nd, Nl, No).
bool is_letter_or_digit(char32_t code);
// Word characters of the lexer: letters and digits of any script, "_", "$", "@".
bool is_lexer_word_char(char32_t code);
// Word characters of a typed prefix: letters and digits of any script, "_", "$" (not "@").
bool is_prefix_word_char(char32_t code);

bool is_unicode_white_space(char32_t code);

// Unicode simple lower case, code point by code point.
std::string unicode_lower(std::string_view text);

}  // namespace velmo::db::sql::completion
