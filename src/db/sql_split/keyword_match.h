#pragma once

// ASCII case-insensitive keyword tests shared by the statement scans. Keywords are written in
// upper case; bytes from 0x80 up never match a letter.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace velmo::db::sql_split {

constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool is_keyword(std::string_view word, std::string_view upper_keyword) {
    if (word.size() != upper_keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_upper(word[i]) != upper_keyword[i]) return false;
    }
    return true;
}

constexpr bool is_any_keyword(std::string_view word, std::span<const std::string_view> keywords) {
    for (const std::string_view keyword : keywords) {
        if (is_keyword(word, keyword)) return true;
    }
    return false;
}

constexpr bool is_any_keyword(std::string_view word,
                              std::initializer_list<std::string_view> keywords) {
    return is_any_keyword(word,
                          std::span<const std::string_view>(keywords.begin(), keywords.size()));
}

inline std::string to_ascii_upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) c = ascii_upper(c);
    return upper;
}

inline std::string to_ascii_lower(std::string_view word) {
    std::string lower(word);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace velmo::db::sql_split
