#pragma once

// Keyword classification of one SQL statement: what it does and whether it needs confirmation.
// Never parses; one pass of the lexer, then comparisons of short words.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "db/sql_split/lexer.h"
#include "db/sql_split/statement_class.h"

namespace velmo::db::sql_split {

StatementClass classify_statement(std::uint8_t dialect, std::string_view text);

// The rules of every dialect but SQL Server, on words already taken from `text`.
StatementClass classify_words(std::uint8_t dialect, std::span<const std::string_view> top_level,
                              std::span<const DepthWord> all_words, std::string_view text);

// SELECT, INSERT, UPDATE, DELETE, VALUES, TABLE, MERGE, REPLACE.
bool is_statement_keyword(std::string_view word);

// MySQL SET: a server-wide change (SET GLOBAL, SET @@GLOBAL.x, SET PASSWORD, SET DEFAULT ROLE, or
// such an item anywhere in the list: SET @x = 1, GLOBAL y = 2). `top_level` starts with SET.
bool mysql_set_is_global(std::span<const std::string_view> top_level);

// A PRAGMA with an "=" anywhere assigns; on SQLite so does "PRAGMA name(value)" for a setting
// (not for the pragmas that report on their argument, such as table_info).
bool pragma_assigns(std::uint8_t dialect, std::span<const std::string_view> top_level,
                    std::string_view text);

// The statement needs the user's confirmation: it changes things wholesale (DROP, TRUNCATE, an
// UPDATE or DELETE without WHERE, ...).
bool is_dangerous(std::uint8_t dialect, std::string_view text);

// The same test under the name the change check uses.
inline bool is_destructive(std::uint8_t dialect, std::string_view text) {
    return is_dangerous(dialect, text);
}

// The two explain modes a SQL Server session can switch on.
struct ExplainModeFlags {
    bool showplan_all = false;
    bool statistics_profile = false;
};

// Follows SET SHOWPLAN_ALL and SET STATISTICS PROFILE in a statement that was run; turning a mode
// on counts only when the statement succeeded.
void track_explain_mode(ExplainModeFlags& flags, std::string_view text, bool succeeded);

}  // namespace velmo::db::sql_split
