/*
 * Looks for risky shapes in a statement that is already split into tokens, without building a
 * syntax tree. The account test runs on the upper-cased list that upper_word_list makes, while the
 * other two read the tokens directly. Nothing is kept between calls.
 */
#include "db/sql_split/write_guard.h"

#include "db/sql_split/keyword_match.h"
#include "lib/ascii_case.h"

namespace velmo::db::guard {

using sql_split::is_any_keyword;
using sql_split::is_keyword;

std::vector<std::string> upper_word_list(std::span<const GuardToken> tokens) {
    std::vector<std::string> words;
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::Word || token.kind == GuardTokenKind::QuotedIdent) {
            words.push_back(lib::ascii_upper(token_name(token)));
        }
    }
    return words;
}

bool creates_account(std::span<const std::string> upper_words) {
    // Comparing i + 1 with the size, not i with size() - 1, keeps an empty list from wrapping
    // around to a huge bound.
    for (std::size_t i = 0; i + 1 < upper_words.size(); ++i) {
        const std::string& verb = upper_words[i];
        const std::string& object = upper_words[i + 1];
        if ((verb == "CREATE" || verb == "ALTER" || verb == "DROP") &&
            (object == "LOGIN" || object == "GROUP" || object == "USER" || object == "ROLE")) {
            return true;
        }
    }
    return false;
}

bool has_execute_call(std::span<const GuardToken> tokens) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == GuardTokenKind::Word &&
            is_any_keyword(tokens[i].text, {"EXEC", "EXECUTE"}) &&
            tokens[i + 1].kind == GuardTokenKind::OpenParen) {
            return true;
        }
    }
    return false;
}

// Walks the words after the first WHERE and asks of each OR branch whether it names a column.
// "WHERE id = 1 OR 1 = 1" gives true: id satisfies the first branch, OR resets the flag, and the
// second branch ends without a name. Without a WHERE the answer is false.
bool where_has_no_column(std::span<const GuardToken> tokens) {
    std::size_t i = 0;
    while (i < tokens.size() &&
           !(tokens[i].kind == GuardTokenKind::Word && is_keyword(tokens[i].text, "WHERE"))) {
        ++i;
    }
    if (i == tokens.size()) return false;
    bool has_column = false;
    for (++i; i < tokens.size(); ++i) {
        const GuardToken& token = tokens[i];
        if (token.kind == GuardTokenKind::QuotedIdent) {
            has_column = true;
            continue;
        }
        if (token.kind != GuardTokenKind::Word) continue;
        const std::string_view word = token.text;
        if (is_keyword(word, "OR")) {
            if (!has_column) return true;
            has_column = false;
            continue;
        }
        // These words end the condition, so in "WHERE 1 = 1 ORDER BY id" the id is not taken for a
        // column.
        if (is_any_keyword(word, {"LIMIT", "ORDER", "OUTPUT", "OPTION", "SETTINGS", "RETURNING"})) {
            return !has_column;
        }
        if (is_any_keyword(word, {"NOT", "AND", "TRUE", "NULL", "FALSE", "IS", "IN", "BETWEEN",
                                  "LIKE", "ILIKE", "UNKNOWN"})) {
            continue;
        }
        if (word.front() >= '0' && word.front() <= '9') continue;
        const bool call = i + 1 < tokens.size() && tokens[i + 1].kind == GuardTokenKind::OpenParen;
        // A function's name is no column, but its arguments are still scanned: lower(name) counts
        // through name, now() does not.
        if (call || word.front() == '$' || word.front() == '@') continue;
        has_column = true;
    }
    return !has_column;
}

}  // namespace velmo::db::guard
