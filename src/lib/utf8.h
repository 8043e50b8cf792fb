#pragma once

#include <string_view>

namespace velmo::lib {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The length in bytes of the valid UTF-8 character at the start of `bytes`; 0 when none is there.
std::size_t utf8_character_length(std::string_view bytes);

}  // namespace velmo::lib
