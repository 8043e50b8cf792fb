#pragma once

// Token tests of the change check behind the AI tools.

#include <span>
#include <string>

#include "db/sql_split/guard_tokenizer.h"

namespace velmo::db::guard {

// The texts of all word and quoted-name tokens, in order, ASCII letters upper-cased.
std::vector<std::string> upper_word_list(std::span<const GuardToken> tokens);

// CREATE, ALTER or DROP directly followed by LOGIN, GROUP, USER or ROLE in the word list.
bool creates_account(std::span<const std::string> upper_words);

// EXEC or EXECUTE directly followed by an opening bracket: dynamic SQL.
bool has_execute_call(std::span<const GuardToken> tokens);

// The WHERE clause has an OR branch that references no column, so it cannot narrow the rows.
bool where_has_no_column(std::span<const GuardToken> tokens);

// The same test under the name the change check uses.
inline bool where_is_constant(std::span<const GuardToken> tokens) {
    return where_has_no_column(tokens);
}

}  // namespace velmo::db::guard
