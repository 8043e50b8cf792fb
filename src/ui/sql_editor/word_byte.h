#pragma once

#include <cctype>

namespace velmo::ui::sql_editor {

// A byte of a name or keyword as the highlighter reads one: a letter, a digit, `_`, `$` or any
// byte of a non-ASCII character.
inline bool word_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace velmo::ui::sql_editor
