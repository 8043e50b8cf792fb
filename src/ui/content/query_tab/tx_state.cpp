#include "ui/content/query_tab/tx_state.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "db/sql_split/classifier.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "lib/ascii_case.h"

namespace velmo::ui::content::query_tab {

namespace {

using db::sql_split::is_any_keyword;
using db::sql_split::is_keyword;

constexpr std::array<std::string_view, 38> kSqlServerStatementStarts = {
    "SELECT",     "WITH",   "IF",       "WHILE",    "BEGIN",  "END",    "SET",     "USE",
    "DECLARE",    "PRINT",  "COMMIT",   "ROLLBACK", "SAVE",   "RETURN", "THROW",   "RAISERROR",
    "WAITFOR",    "GOTO",   "BREAK",    "CONTINUE", "ELSE",   "FETCH",  "OPEN",    "CLOSE",
    "DEALLOCATE", "INSERT", "UPDATE",   "DELETE",   "MERGE",  "EXEC",   "EXECUTE", "CREATE",
    "ALTER",      "DROP",   "TRUNCATE", "GRANT",    "REVOKE", "DENY"};

bool is_tran(std::string_view word) {
    return is_keyword(word, "TRANSACTION") || is_keyword(word, "TRAN");
}

// The statements that open a transaction under SET IMPLICIT_TRANSACTIONS ON and write.
constexpr std::array<std::string_view, 11> kSqlServerImplicitWrites = {
    "INSERT", "UPDATE", "DELETE", "MERGE",  "TRUNCATE", "CREATE",
    "ALTER",  "DROP",   "GRANT",  "REVOKE", "DENY"};

// What the batch did to `state` word by word; `opened`: whether a transaction was open at any
// point of it, which a batch that failed further on may have left open.
void track_sql_server(TxState& state, const std::vector<db::sql_split::DepthWord>& words,
                      bool& opened) {
    opened = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i].text;
        const auto next_is = [&](std::string_view keyword) {
            return i + 1 < words.size() && is_keyword(words[i + 1].text, keyword);
        };
        if (is_keyword(word, "BEGIN")) {
            std::size_t next = i + 1;
            if (next < words.size() && is_keyword(words[next].text, "DISTRIBUTED")) ++next;
            if (next < words.size() && is_tran(words[next].text)) state.in_transaction = true;
        } else if (is_keyword(word, "COMMIT")) {
            state.in_transaction = false;
        } else if (is_keyword(word, "ROLLBACK")) {
            if (i + 1 >= words.size() || !is_tran(words[i + 1].text) || i + 2 >= words.size() ||
                is_any_keyword(words[i + 2].text, kSqlServerStatementStarts)) {
                state.in_transaction = false;
            }
        } else if (is_keyword(word, "SET") && next_is("IMPLICIT_TRANSACTIONS") &&
                   i + 2 < words.size()) {
            if (is_keyword(words[i + 2].text, "ON")) state.autocommit_off = true;
            if (is_keyword(words[i + 2].text, "OFF")) state.autocommit_off = false;
        } else if (state.autocommit_off && is_any_keyword(word, kSqlServerImplicitWrites)) {
            state.in_transaction = true;
        }
        opened = opened || state.in_transaction;
    }
}

// The scope an autocommit name sets: none when it is another name.
enum class Scope : std::uint8_t { None, Session, Global };

Scope autocommit_scope(std::string_view name, Scope scope) {
    std::string upper = lib::ascii_upper(name);
    for (const std::string_view prefix :
         {"@@SESSION.", "@@LOCAL.", "@@GLOBAL.", "@@PERSIST.", "@@PERSIST_ONLY.", "@@"}) {
        if (upper.starts_with(prefix)) {
            upper.erase(0, prefix.size());
            if (prefix != "@@")
                scope =
                    prefix == "@@SESSION." || prefix == "@@LOCAL." ? Scope::Session : Scope::Global;
            break;
        }
    }
    return upper == "AUTOCOMMIT" ? scope : Scope::None;
}

// SET [LOCAL|SESSION] autocommit = value on the MySQL family, also as one assignment of a list:
// the last scope word before an assignment holds for it, as the server reads it.
void track_autocommit(TxState& state, const std::vector<std::string_view>& top) {
    Scope scope = Scope::Session;
    for (std::size_t i = 1; i < top.size(); ++i) {
        if (is_any_keyword(top[i], {"LOCAL", "SESSION"})) {
            scope = Scope::Session;
            continue;
        }
        if (is_any_keyword(top[i], {"GLOBAL", "PERSIST", "PERSIST_ONLY"})) {
            scope = Scope::Global;
            continue;
        }
        std::string name(top[i]);
        // In @@session.`autocommit` the scope and the backquoted name are two words.
        if (name.starts_with("@@") && (name.size() == 2 || name.ends_with('.')) &&
            i + 1 < top.size())
            name += top[++i];
        if (i + 1 >= top.size() || autocommit_scope(name, scope) != Scope::Session) continue;
        const std::string_view value = top[i + 1];
        if (is_any_keyword(value, {"1", "ON", "TRUE"})) {
            // Only a switch from off commits: with autocommit on already, a START TRANSACTION's
            // transaction stays open.
            if (state.autocommit_off) state.in_transaction = false;
            state.autocommit_off = false;
        } else if (is_any_keyword(value, {"0", "OFF", "FALSE"})) {
            state.autocommit_off = true;
        }
    }
}

// After a COMMIT, ROLLBACK, END or ABORT: whether a transaction is still open. ROLLBACK [WORK |
// TRANSACTION] TO a savepoint keeps the transaction, and AND CHAIN opens the next one at once.
bool ends_into_open_transaction(const std::vector<std::string_view>& top) {
    std::size_t next = 1;
    if (next < top.size() && is_any_keyword(top[next], {"WORK", "TRANSACTION"})) ++next;
    if (next < top.size() && is_keyword(top[0], "ROLLBACK") && is_keyword(top[next], "TO"))
        return true;
    return next + 1 < top.size() && is_keyword(top[next], "AND") &&
           is_keyword(top[next + 1], "CHAIN");
}

}  // namespace

void track_transaction(TxState& state, std::string_view statement) {
    using namespace db::driver;
    const auto words = db::sql_split::words_with_depth(state.dialect, statement);
    if (state.dialect == kDialectSqlServer) {
        bool opened = false;
        track_sql_server(state, words, opened);
        return;
    }
    const auto top = db::sql_split::top_level_words(words);
    if (top.empty()) return;
    const auto w = [&](std::size_t i) { return i < top.size() ? top[i] : std::string_view{}; };
    const bool mysql = state.dialect == kDialectMySql;
    if (is_keyword(w(0), "BEGIN")) {
        state.in_transaction = true;
        return;
    }
    if (is_keyword(w(0), "START") && is_keyword(w(1), "TRANSACTION")) {
        state.in_transaction = true;
        return;
    }
    const bool ends = is_keyword(w(0), "COMMIT") || is_keyword(w(0), "ROLLBACK") ||
                      (is_keyword(w(0), "END") && !mysql) ||
                      (is_keyword(w(0), "ABORT") &&
                       (state.dialect == kDialectPostgres || state.dialect == kDialectDuckDb));
    if (ends) {
        state.in_transaction = ends_into_open_transaction(top);
        return;
    }
    if (is_keyword(w(0), "SAVEPOINT") && state.dialect == kDialectSqlite) {
        state.in_transaction = true;
        return;
    }
    if (is_keyword(w(0), "SET") && mysql) {
        // MariaDB's SET STATEMENT assignments hold only for the statement after its FOR (and may
        // not name autocommit): that statement runs as if on its own.
        if (is_keyword(w(1), "STATEMENT")) {
            const auto level = words.front().depth;
            const auto for_word = std::ranges::find_if(words, [&](const auto& word) {
                return word.depth == level && is_keyword(word.text, "FOR");
            });
            if (for_word != words.end()) {
                const auto after = static_cast<std::size_t>(
                    for_word->text.data() + for_word->text.size() - statement.data());
                track_transaction(state, statement.substr(after));
            }
            return;
        }
        // The server takes `autocommit` for the name.
        track_autocommit(state, db::sql_split::top_level_words(db::sql_split::words_with_depth(
                                    state.dialect, statement, true)));
        return;
    }
    const auto kind = db::sql_split::classify_statement(state.dialect, statement);
    if (kind == db::sql_split::StatementClass::Schema && mysql) {
        state.in_transaction = false;
    } else if (kind == db::sql_split::StatementClass::Write && state.autocommit_off) {
        state.in_transaction = true;
    }
}

void track_failed_statement(TxState& state, std::string_view statement) {
    if (state.dialect != db::driver::kDialectSqlServer) return;
    TxState after = state;
    bool opened = false;
    track_sql_server(after, db::sql_split::words_with_depth(state.dialect, statement), opened);
    state.in_transaction = state.in_transaction || opened;
    state.autocommit_off = state.autocommit_off || after.autocommit_off;
}

}  // namespace velmo::ui::content::query_tab
