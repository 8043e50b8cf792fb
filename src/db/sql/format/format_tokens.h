#pragma once

// The pretty-printer's tokens: unlike the completion lexer it keeps every piece of the text
// (comments, literals, operators) so that the printed statement loses nothing but white space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql::format {

enum class FormatTokenKind : std::uint8_t {
    Word,    // keyword or identifier, bare
    Quoted,  // quoted identifier
    String,  // string literal (also a protected dollar body's placeholder)
    Number,
    Operator,  // = <> :: || ...
    Open,      // (
    Close,     // )
    Comma,
    Dot,
    Semicolon,
    LineComment,
    BlockComment,
    Parameter,  // ? $1 :name @var
};

struct FormatToken {
    FormatTokenKind kind;
    std::string text;
    bool spaced = true;  // white space stood before it in the source (or it is the first token)
};

std::vector<FormatToken> format_tokens(driver::SqlDialect dialect, std::string_view text);

}  // namespace velmo::db::sql::format
