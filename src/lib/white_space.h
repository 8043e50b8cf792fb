#pragma once

#include <cstddef>
#include <string_view>

namespace velmo::lib {

// Unicode White_Space: tab to carriage return, blank, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t cp);

// Byte length of the white-space character starting at `pos`, 0 when none starts there (bytes
// that are not UTF-8 are never white space).
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// Byte length of the white-space character ending just before `end`, 0 when none ends there.
std::size_t white_space_length_before(std::string_view text, std::size_t end);

// `text` without white space at either end, or at its end only.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// True when every character is white space (the empty text included).
bool is_blank(std::string_view text);

// True when no character is white space; false too for text that is not UTF-8.
bool is_free_of_white_space(std::string_view text);

}  // namespace velmo::lib
