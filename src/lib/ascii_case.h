#pragma once

// ASCII letter case for keywords, schemes, names and commands: only A-Z and a-z change, every
// other byte (digits, punctuation, each byte of a UTF-8 sequence) is kept as it is, whatever the
// locale.

#include <string>
#include <string_view>

namespace velmo::lib {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Equal when ASCII case is set aside; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace velmo::lib
