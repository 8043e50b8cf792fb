#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velmo::ui::sql_editor {

// A byte of a name or keyword as the highlighter reads one: a letter, a digit, `_`, `$` or any
// byte of a non-ASCII character.
inline bool word_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether `word` spells `upper` in any case.
inline bool same_word(std::string_view word, std::string_view upper) {
    return word.size() == upper.size() &&
           std::equal(word.begin(), word.end(), upper.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace velmo::ui::sql_editor
