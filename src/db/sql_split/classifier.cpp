/*
 * Sorts a SQL statement into Read, Write, Schema or Session from its words alone, and on that
 * basis tells whether it is dangerous. classify_statement cuts the text into words with their
 * bracket depth. SQL Server text is then scanned as a flat list, while the other dialects go
 * through classify_words, which branches on the first word and calls itself again for the
 * statement inside an EXPLAIN or a WITH. A first word that no branch knows counts as Write, so
 * doubt falls on the cautious side. The words are views into the text, and some helpers turn them
 * back into offsets, so both must come from the same buffer.
 */
#include "db/sql_split/classifier.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql_split {

namespace {

// Words that can open a T-SQL statement. One that is missing here is taken by classify_sqlserver
// for a procedure call and so for a Write, and by is_dangerous for a danger.
constexpr std::string_view kTsqlFirstWords[] = {
    "SELECT",     "WITH",   "IF",       "WHILE",    "BEGIN",  "END",    "SET",     "USE",
    "DECLARE",    "PRINT",  "COMMIT",   "ROLLBACK", "SAVE",   "RETURN", "THROW",   "RAISERROR",
    "WAITFOR",    "GOTO",   "BREAK",    "CONTINUE", "ELSE",   "FETCH",  "OPEN",    "CLOSE",
    "DEALLOCATE", "INSERT", "UPDATE",   "DELETE",   "MERGE",  "EXEC",   "EXECUTE", "CREATE",
    "ALTER",      "DROP",   "TRUNCATE", "GRANT",    "REVOKE", "DENY"};

// Words that has_unfiltered_change takes as the start of the next statement when it looks for the
// WHERE of an UPDATE or DELETE.
constexpr std::string_view kTsqlBatchWords[] = {
    "SELECT", "INSERT",  "UPDATE", "DELETE", "MERGE",    "WITH", "DECLARE", "SET",
    "EXEC",   "EXECUTE", "IF",     "ELSE",   "BEGIN",    "END",  "WHILE",   "RETURN",
    "PRINT",  "CREATE",  "ALTER",  "DROP",   "TRUNCATE", "USE",  "GO"};

bool postgres_like(std::uint8_t dialect) {
    return dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb;
}

// Settles SELECT, VALUES and TABLE, which read unless an INTO at the outer level sends the rows
// somewhere. INTO OUTFILE and INTO DUMPFILE write a file and count in every dialect that gets
// here.
StatementClass into_rule(std::uint8_t dialect, std::span<const std::string_view> top_level) {
    for (std::size_t i = 0; i + 1 < top_level.size(); ++i) {
        if (is_keyword(top_level[i], "INTO") &&
            is_any_keyword(top_level[i + 1], {"OUTFILE", "DUMPFILE"})) {
            return StatementClass::Write;
        }
    }
    // In Postgres, SELECT ... INTO t creates a table. Elsewhere a plain INTO stays a Read, as with
    // MySQL's SELECT ... INTO @x, which fills a variable.
    if (postgres_like(dialect)) {
        for (const std::string_view word : top_level) {
            if (is_keyword(word, "INTO")) return StatementClass::Write;
        }
    }
    return StatementClass::Read;
}

std::vector<std::string_view> top_level_from(std::span<const DepthWord> words) {
    std::vector<std::string_view> top;
    if (words.empty()) return top;
    // The level is that of the first word and not zero, so the function also works on a tail of
    // the list whose statement stands inside brackets.
    const std::size_t level = words.front().depth;
    for (const DepthWord& word : words) {
        if (word.depth == level) top.push_back(word.text);
    }
    return top;
}

// Where an EXPLAIN ANALYZE may start the statement it runs. WITH, CREATE (CREATE TABLE ... AS)
// and EXECUTE run writes too, so they must not hide behind a later SELECT.
bool starts_explained_statement(std::string_view word) {
    return is_statement_keyword(word) || is_any_keyword(word, {"WITH", "CREATE", "EXECUTE"});
}

// EXPLAIN by itself only plans, but with ANALYZE it runs the statement, so the class is then that
// of the inner statement. `all_words` must not be empty. "EXPLAIN ANALYZE DELETE FROM t" finds
// ANALYZE at 1 and DELETE at 2, and classifies the words from 2 on as a Write.
StatementClass explain_rule(std::uint8_t dialect, std::span<const DepthWord> all_words,
                            std::string_view text) {
    const std::size_t level = all_words.front().depth;
    std::size_t k = all_words.size();
    for (std::size_t i = 1; i < all_words.size(); ++i) {
        if (all_words[i].depth == level && is_statement_keyword(all_words[i].text)) {
            k = i;
            break;
        }
    }
    // The statement follows EXPLAIN directly, so there is no room for an ANALYZE option between
    // them.
    if (k == 1) return StatementClass::Read;
    bool analyze = false;
    std::size_t analyze_at = 0;
    for (std::size_t i = 1; i < k; ++i) {
        // The depth is ignored here, so that the bracketed form EXPLAIN (ANALYZE) DELETE ... is
        // found as well as the bare one.
        if (is_any_keyword(all_words[i].text, {"ANALYZE", "ANALYSE"})) {
            analyze = true;
            analyze_at = i;
            break;
        }
    }
    if (!analyze) return StatementClass::Read;
    // Searches again with the wider set of opening words. In "EXPLAIN ANALYZE WITH d AS (DELETE
    // FROM t RETURNING *) SELECT * FROM d" the first search stopped at the outer SELECT; this one
    // stops at WITH, and with_rule then sees the DELETE.
    for (std::size_t i = analyze_at + 1; i < all_words.size(); ++i) {
        if (all_words[i].depth == level && starts_explained_statement(all_words[i].text)) {
            k = i;
            break;
        }
    }
    // Nothing is left to classify. Without this line the empty tail would come back from
    // classify_words as Session.
    if (k >= all_words.size()) return StatementClass::Read;
    const std::span<const DepthWord> rest = all_words.subspan(k);
    const std::vector<std::string_view> top = top_level_from(rest);
    return classify_words(dialect, top, rest, text);
}

// Looks for a writing word at every depth first, since Postgres allows INSERT, UPDATE or DELETE
// inside the brackets of a WITH.
StatementClass with_rule(std::uint8_t dialect, std::span<const std::string_view> top_level,
                         std::span<const DepthWord> all_words, std::string_view text) {
    for (const DepthWord& word : all_words) {
        if (is_any_keyword(word.text, {"INSERT", "UPDATE", "DELETE", "MERGE"}))
            return StatementClass::Write;
    }
    // Hands over to the rule of the main statement, so "WITH a AS (SELECT 1) SELECT * INTO t FROM
    // a" still meets the INTO test. If no main statement is found, the answer is Write.
    for (std::size_t i = 1; i < top_level.size(); ++i) {
        if (is_statement_keyword(top_level[i])) {
            return classify_words(dialect, top_level.subspan(i), all_words, text);
        }
    }
    return StatementClass::Write;
}

// T-SQL statements can follow one another without a separator, so the first word says little about
// the rest. Every word is examined, whatever its depth, and Schema words are searched for before
// Write words: a batch with both an INSERT and a DROP is Schema.
StatementClass classify_sqlserver(std::span<const DepthWord> words) {
    if (words.empty()) return StatementClass::Session;
    bool any_select = false;
    for (const DepthWord& word : words) {
        if (is_any_keyword(word.text, {"DROP", "DENY", "ALTER", "GRANT", "CREATE", "REVOKE",
                                       "ENABLE", "DISABLE", "TRUNCATE"})) {
            return StatementClass::Schema;
        }
    }
    for (const DepthWord& word : words) {
        if (is_any_keyword(word.text,
                           {"EXEC",       "EXECUTE",    "BULK",           "INTO",      "DBCC",
                            "KILL",       "SEND",       "RECEIVE",        "MERGE",     "INSERT",
                            "UPDATE",     "DELETE",     "BACKUP",         "RESTORE",   "SHUTDOWN",
                            "OPENQUERY",  "OPENROWSET", "OPENDATASOURCE", "WRITETEXT", "UPDATETEXT",
                            "RECONFIGURE"})) {
            return StatementClass::Write;
        }
        if (is_keyword(word.text, "SELECT")) any_select = true;
    }
    const std::string_view first = words.front().text;
    // T-SQL runs a procedure named at the start of a batch without EXEC. What it does cannot be
    // seen from the text, so it counts as a Write.
    if (!is_any_keyword(first, kTsqlFirstWords)) return StatementClass::Write;
    if (is_any_keyword(first,
                       {"SET", "USE", "SAVE", "PRINT", "BEGIN", "COMMIT", "DECLARE", "ROLLBACK"})) {
        // "SET NOCOUNT ON" is Session, but with a SELECT after it the batch returns rows and is a
        // Read.
        return any_select ? StatementClass::Read : StatementClass::Session;
    }
    return StatementClass::Read;
}

}  // namespace

bool is_statement_keyword(std::string_view word) {
    // A quick way out for long words. The longest keyword below has seven letters, so the limit
    // costs no match.
    if (word.size() > 15) return false;
    return is_any_keyword(
        word, {"SELECT", "INSERT", "UPDATE", "DELETE", "VALUES", "TABLE", "MERGE", "REPLACE"});
}

bool names_server_scope(std::string_view word) {
    const std::string upper = lib::ascii_upper(word);
    if (upper == "GLOBAL" || upper == "PERSIST" || upper == "PERSIST_ONLY") return true;
    // The server allows blanks and comments around the dot: "@@GLOBAL . x" is one name.
    for (const std::string_view scope : {"@@GLOBAL", "@@PERSIST", "@@PERSIST_ONLY"})
        if (upper == scope || upper.starts_with(std::string(scope) + ".")) return true;
    return false;
}

// SET PASSWORD, SET DEFAULT ROLE, or any item of the list that reaches the server's own settings
// (SET @x = 1, GLOBAL max_connections = 10 changes the server, not the session).
bool mysql_set_is_global(std::span<const std::string_view> top_level) {
    if (top_level.size() < 2) return false;
    // Tested on the second word only. In "SET x = DEFAULT" the word is a value and must not make
    // the statement global.
    if (is_any_keyword(top_level[1], {"PASSWORD", "DEFAULT"})) return true;
    for (std::size_t i = 1; i < top_level.size(); ++i)
        if (names_server_scope(top_level[i])) return true;
    return false;
}

// SQLite pragmas that take an argument in parentheses to report on it rather than to set it.
bool is_reporting_pragma(std::string_view name) {
    // Drops a schema in front of the name: "main.table_info" is compared as "table_info".
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    return is_any_keyword(
        name, {"TABLE_INFO", "TABLE_XINFO", "TABLE_LIST", "INDEX_INFO", "INDEX_XINFO", "INDEX_LIST",
               "FOREIGN_KEY_LIST", "FOREIGN_KEY_CHECK", "INTEGRITY_CHECK", "QUICK_CHECK"});
}

namespace {

// Blanks and comments from `at` on, as SQLite skips them between the tokens of a PRAGMA.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
    // Stops at the first byte that is neither blank nor part of a comment. The result can equal
    // the text's length, so callers compare it with the size before they read a byte.
    while (at < text.size()) {
        if (is_ascii_blank(text[at])) {
            ++at;
            continue;
        }
        const Token token = next_token(driver::kDialectSqlite, text, at, 0);
        if (token.kind != TokenKind::Comment) break;
        at = token.end;
    }
    return at;
}

bool is_name_byte(char c) {
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold. Bytes from 0x80 up belong to names, so a UTF-8 name is read in one piece.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// One name at `at`: bare, or quoted the ways SQLite accepts ("x", [x], `x`, 'x'). Its text
// without the quotes; `at` moves past it. Empty when there is no name.
std::string_view read_name(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return {};
    const Token token = next_token(driver::kDialectSqlite, text, at, 0);
    if (token.kind == TokenKind::Quoted) {
        const std::size_t start = at + 1;
        // Leaves out the closing quote: a token "x" at 0 ends at 3, which gives start 1 and end 2.
        // A quote that stands alone at the end would put the end before the start, so the name is
        // empty then.
        const std::size_t end = token.end > start ? token.end - 1 : start;
        at = token.end;
        return text.substr(start, end - start);
    }
    const std::size_t start = at;
    while (at < text.size() && is_name_byte(text[at])) ++at;
    return text.substr(start, at - start);
}

// SQLite pragmas that change the database file without an argument.
bool pragma_writes_alone(std::string_view name) {
    return is_any_keyword(name, {"OPTIMIZE", "INCREMENTAL_VACUUM"});
}

// SQLite reads "PRAGMA [schema.]name [= value | (value)]" with blanks and comments between any
// two tokens and any quoting of the names.
bool sqlite_pragma_assigns(std::span<const std::string_view> top_level, std::string_view text) {
    if (top_level.empty()) return false;
    const std::string_view keyword = top_level.front();
    if (keyword.data() < text.data() || keyword.data() > text.data() + text.size()) return true;
    std::size_t at = static_cast<std::size_t>(keyword.data() - text.data()) + keyword.size();
    at = skip_blanks(text, at);
    std::string_view name = read_name(text, at);
    at = skip_blanks(text, at);
    if (at < text.size() && text[at] == '.') {
        at = skip_blanks(text, at + 1);
        name = read_name(text, at);
        at = skip_blanks(text, at);
    }
    if (at < text.size() && text[at] == '(') return !is_reporting_pragma(name);
    return pragma_writes_alone(name);
}

}  // namespace

// "PRAGMA name = value" sets, and on SQLite so does "PRAGMA name(value)" for a setting.
bool pragma_assigns(std::uint8_t dialect, std::span<const std::string_view> top_level,
                    std::string_view text) {
    if (text.find('=') != std::string_view::npos) return true;
    if (dialect != driver::kDialectSqlite) return false;
    return sqlite_pragma_assigns(top_level, text);
}

namespace {

// MariaDB "SET STATEMENT name = value, ... FOR statement": the text of the statement it runs.
std::optional<std::string_view> set_statement_target(std::span<const std::string_view> top_level,
                                                     std::string_view text) {
    // For "SET STATEMENT max_statement_time = 10 FOR DELETE FROM t" the result is the text after
    // FOR, " DELETE FROM t". Without a FOR at the top level there is no inner statement, and the
    // caller treats the text as a plain SET.
    if (top_level.size() < 2 || !is_keyword(top_level[1], "STATEMENT")) return std::nullopt;
    for (std::size_t i = 2; i < top_level.size(); ++i) {
        if (!is_keyword(top_level[i], "FOR")) continue;
        const char* after = top_level[i].data() + top_level[i].size();
        if (after < text.data() || after > text.data() + text.size()) return std::nullopt;
        return text.substr(static_cast<std::size_t>(after - text.data()));
    }
    return std::nullopt;
}

}  // namespace

StatementClass classify_words(std::uint8_t dialect, std::span<const std::string_view> top_level,
                              std::span<const DepthWord> all_words, std::string_view text) {
    if (top_level.empty()) return StatementClass::Session;
    const std::string_view first = top_level.front();
    // The keywords tested below run from three letters (SET, USE, END) to ten (DEALLOCATE), so
    // another length cannot match. A keyword outside this range needs new limits here, or its
    // branch will not be reached.
    if (first.size() < 3 || first.size() > 10) return StatementClass::Write;
    const bool pg = postgres_like(dialect);
    if (is_any_keyword(first, {"SELECT", "VALUES", "TABLE"})) return into_rule(dialect, top_level);
    if (is_any_keyword(first, {"SHOW", "HELP", "CHECK", "CHECKSUM"})) return StatementClass::Read;
    if (is_any_keyword(first, {"EXPLAIN", "DESC", "DESCRIBE"})) {
        return all_words.empty() ? StatementClass::Read : explain_rule(dialect, all_words, text);
    }
    if (is_keyword(first, "WITH")) return with_rule(dialect, top_level, all_words, text);
    if (is_keyword(first, "EXISTS")) {
        return dialect == driver::kDialectClickHouse ? StatementClass::Read : StatementClass::Write;
    }
    if (is_any_keyword(first, {"MOVE", "FETCH", "CLOSE"})) {
        return pg ? StatementClass::Read : StatementClass::Write;
    }
    // Maintenance statements such as ANALYZE, VACUUM and REINDEX are grouped with the schema
    // changes, not with the reads.
    if (is_any_keyword(
            first, {"CREATE", "ALTER", "DROP", "RENAME", "TRUNCATE", "GRANT", "REVOKE", "COMMENT",
                    "ANALYZE", "ANALYSE", "REINDEX", "CLUSTER", "VACUUM", "REPAIR", "OPTIMIZE"})) {
        return StatementClass::Schema;
    }
    if (is_any_keyword(first,
                       {"USE", "BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE"})) {
        return StatementClass::Session;
    }
    if (is_keyword(first, "END")) {
        // END closes a transaction in Postgres and SQLite, while in MySQL it belongs to a compound
        // block.
        return dialect == driver::kDialectMySql ? StatementClass::Write : StatementClass::Session;
    }
    if (is_keyword(first, "SET")) {
        if (dialect != driver::kDialectMySql) return StatementClass::Session;
        // The class is that of the statement after FOR, so the prefix can neither hide a DELETE
        // nor turn a SELECT into a Write. The inner text is shorter each time, so the recursion
        // ends.
        if (auto inner = set_statement_target(top_level, text))
            return classify_statement(dialect, *inner);
        return mysql_set_is_global(top_level) ? StatementClass::Write : StatementClass::Session;
    }
    if (is_any_keyword(first, {"ABORT", "RESET", "LISTEN", "UNLISTEN", "DISCARD", "DEALLOCATE"})) {
        return pg ? StatementClass::Session : StatementClass::Write;
    }
    if (is_keyword(first, "DETACH")) {
        // In SQLite and DuckDB, DETACH only takes an attached database off the connection. In
        // ClickHouse it acts on the server's tables.
        return (dialect == driver::kDialectSqlite || dialect == driver::kDialectDuckDb)
                   ? StatementClass::Session
                   : StatementClass::Write;
    }
    if (is_keyword(first, "PRAGMA")) {
        if (dialect != driver::kDialectSqlite && dialect != driver::kDialectDuckDb)
            return StatementClass::Write;
        return pragma_assigns(dialect, top_level, text) ? StatementClass::Write
                                                        : StatementClass::Read;
    }
    // INSERT, UPDATE, DELETE and CALL end here together with words that no branch knows.
    return StatementClass::Write;
}

StatementClass classify_statement(std::uint8_t dialect, std::string_view text) {
    const std::vector<DepthWord> words = words_with_depth(dialect, text);
    if (dialect == driver::kDialectSqlServer) return classify_sqlserver(words);
    const std::vector<std::string_view> top = top_level_words(words);
    return classify_words(dialect, top, words, text);
}

namespace {

// Looks at the first eight words, enough to pass over modifiers such as OR REPLACE, but not so far
// that a word deep in a query is taken for the kind of object. Creating a routine does not run the
// UPDATE or DELETE in its body, so is_dangerous does not judge that body.
bool create_is_routine(std::span<const DepthWord> words) {
    const std::size_t n = words.size() < 8 ? words.size() : 8;
    for (std::size_t i = 0; i < n; ++i) {
        if (is_any_keyword(words[i].text,
                           {"RULE", "PROC", "EVENT", "TRIGGER", "FUNCTION", "PROCEDURE"})) {
            return true;
        }
    }
    return false;
}

// The UPDATE of `ON CONFLICT ... DO UPDATE`: it changes only the rows the insert collided with.
bool is_upsert_action(std::span<const DepthWord> words, std::size_t update) {
    const std::size_t depth = words[update].depth;
    if (update < 3 || words[update - 1].depth != depth || !is_keyword(words[update - 1].text, "DO"))
        return false;
    // The index is lowered after the test, so the body sees update - 2 down to 1 and words[i - 1]
    // stays valid. Words in brackets are passed over, which lets ON CONFLICT (id) DO UPDATE match
    // despite the column list.
    for (std::size_t i = update - 1; i-- > 1;) {
        if (words[i].depth != depth) continue;
        if (is_keyword(words[i].text, "CONFLICT"))
            return words[i - 1].depth == depth && is_keyword(words[i - 1].text, "ON");
    }
    return false;
}

// An UPDATE or DELETE without a WHERE at its own bracket level.
bool has_unfiltered_change(std::span<const DepthWord> words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const bool update = is_keyword(words[i].text, "UPDATE");
        if (!update && !is_keyword(words[i].text, "DELETE")) continue;
        const std::size_t depth = words[i].depth;
        // After these words it is a clause and not a statement: ON DELETE CASCADE, INSTEAD OF
        // UPDATE, ON DUPLICATE KEY UPDATE, SELECT ... FOR UPDATE.
        if (i > 0 && words[i - 1].depth == depth &&
            is_any_keyword(words[i - 1].text, {"ON", "OF", "KEY", "FOR"})) {
            continue;
        }
        if (update && is_upsert_action(words, i)) continue;
        bool set_passed = false;
        bool filtered = false;
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const DepthWord& word = words[j];
            // A WHERE in a subquery does not limit the outer change: "UPDATE t SET a = (SELECT b
            // FROM u WHERE u.id = 1)" still changes every row.
            if (word.depth > depth) continue;
            // The bracket around the change has closed without a WHERE. One that follows belongs
            // to the outer statement, as in "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d
            // WHERE id = 1".
            if (word.depth < depth) return true;
            if (is_keyword(word.text, "WHERE")) {
                filtered = true;
                break;
            }
            // SET is also in the list of batch words, so the one that belongs to the UPDATE has to
            // be let through once. A second SET starts a new statement.
            if (update && !set_passed && is_keyword(word.text, "SET")) {
                set_passed = true;
                continue;
            }
            if (word.text.size() > 15) continue;
            // In "DELETE FROM t SELECT * FROM u WHERE id = 1" the WHERE belongs to the SELECT, so
            // the search must stop there and report the DELETE.
            if (is_any_keyword(word.text, kTsqlBatchWords)) return true;
        }
        if (!filtered) return true;
    }
    return false;
}

}  // namespace

// Reads and session statements are not dangerous. For the rest, some first words are enough by
// themselves, others depend on an UPDATE or DELETE without a WHERE, and unknown ones count as
// dangerous.
bool is_dangerous(std::uint8_t dialect, std::string_view text) {
    const StatementClass cls = classify_statement(dialect, text);
    if (cls != StatementClass::Write && cls != StatementClass::Schema) return false;
    const std::vector<DepthWord> words = words_with_depth(dialect, text);
    if (words.empty()) return false;
    const std::string_view first = words.front().text;
    if (dialect == driver::kDialectSqlServer) {
        // The words are searched for anywhere in the batch, for the same reason as in
        // classify_sqlserver: a DROP may follow a harmless first statement.
        for (const DepthWord& word : words) {
            if (is_any_keyword(word.text, {"DENY", "DROP", "MERGE", "GRANT", "ALTER", "REVOKE",
                                           "RENAME", "TRUNCATE"})) {
                return true;
            }
        }
        if (!is_any_keyword(first, kTsqlFirstWords)) return true;
        if (is_keyword(first, "CREATE") && create_is_routine(words)) return false;
        return has_unfiltered_change(words);
    }
    if (is_any_keyword(
            first, {"TRUNCATE", "ALTER", "GRANT", "MERGE", "DROP", "DENY", "RENAME", "REVOKE"})) {
        return true;
    }
    if (is_keyword(first, "WITH")) {
        // Only the outer level is searched for MERGE, which has no WHERE of its own that
        // has_unfiltered_change could look for.
        for (const std::string_view word : top_level_words(words)) {
            if (is_keyword(word, "MERGE")) return true;
        }
        return has_unfiltered_change(words);
    }
    if (is_keyword(first, "CREATE")) {
        return create_is_routine(words) ? false : has_unfiltered_change(words);
    }
    // These are dangerous only for what they contain: a plain INSERT is not, while "EXPLAIN
    // ANALYZE DELETE FROM t" is. A Write or Schema word missing from this list and the branches
    // above, such as VACUUM, falls through to true.
    if (is_any_keyword(first,
                       {"CALL",    "EXEC",     "COPY",    "LOAD",    "INSERT",  "UPDATE",  "DELETE",
                        "UPSERT",  "SELECT",   "VALUES",  "COMMENT", "REPLACE", "EXECUTE", "TABLE",
                        "EXPLAIN", "DESCRIBE", "DESC",    "SET",     "PRAGMA",  "LOCK",    "UNLOCK",
                        "DO",      "HANDLER",  "REFRESH", "FLUSH"})) {
        return has_unfiltered_change(words);
    }
    return true;
}

// Follows the two session switches that make SQL Server return plans. White space is removed and
// letters are lowered, so "SET SHOWPLAN_ALL ON" is compared as "setshowplan_allon". The whole text
// must match, so a batch with more in it leaves the flags as they are.
void track_explain_mode(ExplainModeFlags& flags, std::string_view text, bool succeeded) {
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t space = white_space_length_at(text, i);
        if (space > 0) {
            i += space;
            continue;
        }
        normal.push_back(lib::ascii_lower(text[i++]));
    }
    if (normal == "setshowplan_allon") {
        // Turning a mode on counts only if the server accepted the statement, whereas the OFF
        // branches clear the flag whatever the outcome.
        if (succeeded) flags.showplan_all = true;
    } else if (normal == "setshowplan_alloff") {
        flags.showplan_all = false;
    } else if (normal == "setstatisticsprofileon") {
        if (succeeded) flags.statistics_profile = true;
    } else if (normal == "setstatisticsprofileoff") {
        flags.statistics_profile = false;
    }
}

}  // namespace velmo::db::sql_split
