#pragma once

// ASCII case-insensitive keyword tests shared by the statement scans. Keywords are written in
// upper case; bytes from 0x80 up never match a letter.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "lib/ascii_case.h"

namespace velmo::db::sql_split {

constexpr bool is_keyword(std::string_view word, std::string_view upper_keyword) {
    if (word.size() != upper_keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lib::ascii_upper(word[i]) != upper_keyword[i]) return false;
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

}  // namespace velmo::db::sql_split
