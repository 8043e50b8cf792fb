#pragma once

// The completion lexer: cuts SQL into the few token kinds the completion parser and the
// result-edit rules reason about. Steps over comments, strings and dollar-quoted bodies, keeps
// only the text of words, and tells whether the text ended inside one of those.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql::completion {

using driver::SqlDialect;

enum class TokenKind : std::uint8_t { Word, Literal, Punct };

struct Token {
    TokenKind kind = TokenKind::Punct;
    std::size_t end = 0;  // just past the token's last byte, from the start of the lexed text
    std::string text;     // Word only: its text; a quoted identifier without its quotes
    bool quoted = false;  // Word only
    char punct = 0;       // Punct only

    bool is_punct(char c) const { return kind == TokenKind::Punct && punct == c; }
    bool is_bare_word() const { return kind == TokenKind::Word && !quoted; }
};

struct LexResult {
    std::vector<Token> tokens;
    bool unterminated = false;  // the text ended inside a comment, string, identifier or body
};

LexResult tokenize(SqlDialect dialect, std::string_view text);

// The length of the PostgreSQL dollar-quote tag that opens at `pos` ("$$", "$body$"), if any.
std::optional<std::size_t> dollar_quote_tag(std::string_view text, std::size_t pos);

}  // namespace velmo::db::sql::completion
