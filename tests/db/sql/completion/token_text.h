/*
 * Flattens a lexer result into one space-separated string, so that a test can compare a whole
 * token sequence with a single literal.
 */
#pragma once

// Tokens written as one line for table-driven expectations: W:word Q:quoted L P:(
#include <string>

#include "db/sql/completion/lexer.h"

namespace velmo::db::sql::completion::testing {

inline std::string token_text(const LexResult& lexed) {
    std::string out;
    for (const auto& token : lexed.tokens) {
        if (!out.empty()) out += ' ';
        switch (token.kind) {
            case TokenKind::Word:
                out += (token.quoted ? "Q:" : "W:") + token.text;
                break;
            case TokenKind::Literal:
                // The literal's own text is dropped, so different literals print alike.
                out += "L";
                break;
            case TokenKind::Punct:
                out += std::string("P:") + token.punct;
                break;
        }
    }
    // A tilde marks unterminated input; with no tokens it stands alone, without a leading space.
    if (lexed.unterminated) out += out.empty() ? "~" : " ~";
    return out;
}

}  // namespace velmo::db::sql::completion::testing
