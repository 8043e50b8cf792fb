#include "ui/content/query_tab/tx_state.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "db/sql_split/classifier.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/splitter.h"
#include "db/sql_split/white_space_trim.h"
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

// A piece of a MySQL-family SET text outside comments: a word, a quoted string or name, or a
// punctuation byte.
struct SetToken {
    std::string_view text;  // for a backquoted name, the inside of the quotes
    bool name = false;      // a bare word or a backquoted name
    bool quoted = false;
    std::size_t depth = 0;  // parenthesis depth
};

// The tokens of `text`; `versioned`: whether it holds a versioned comment, whose inside the server
// may or may not run.
std::vector<SetToken> set_tokens(std::string_view text, bool& versioned) {
    using namespace db::sql_split;
    constexpr auto dialect = db::driver::kDialectMySql;
    std::vector<SetToken> tokens;
    versioned = false;
    std::size_t depth = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("/*!") || rest.starts_with("/*M!")) versioned = true;
        const Token token = next_token(dialect, text, pos, 0);
        if (token.kind != TokenKind::Other) {
            const std::size_t end = token.end > pos ? token.end : pos + 1;
            if (token.kind == TokenKind::Quoted) {
                const bool name = text[pos] == '`' && end >= pos + 2 && text[end - 1] == '`';
                tokens.push_back(
                    {name ? text.substr(pos + 1, end - pos - 2) : text.substr(pos, end - pos), name,
                     true, depth});
            }
            pos = end;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[pos]);
        if (const std::size_t blank = engine_blank_length_at(dialect, text, pos); blank > 0) {
            pos += blank;
        } else if (is_word_byte(dialect, c)) {
            const std::size_t start = pos++;
            while (pos < text.size() && continues_word(dialect, text, pos)) ++pos;
            tokens.push_back({text.substr(start, pos - start), true, false, depth});
        } else {
            if (c == ')' && depth > 0) --depth;
            tokens.push_back({text.substr(pos, 1), false, false, depth});
            if (c == '(') ++depth;
            ++pos;
        }
    }
    return tokens;
}

void autocommit_unknown(TxState& state) {
    state.autocommit_off = true;
    state.autocommit_unknown = true;
}

// One assignment of a SET list. The last scope word before it holds for it, as the server reads
// it; a user variable is another name, and only a plain literal is a value the tab can read.
void track_assignment(TxState& state, std::span<const SetToken> item, Scope& scope) {
    std::size_t k = 0;
    if (k < item.size() && !item[k].quoted && is_any_keyword(item[k].text, {"LOCAL", "SESSION"})) {
        scope = Scope::Session;
        ++k;
    } else if (k < item.size() && !item[k].quoted &&
               is_any_keyword(item[k].text, {"GLOBAL", "PERSIST", "PERSIST_ONLY"})) {
        scope = Scope::Global;
        ++k;
    }
    if (k >= item.size() || !item[k].name) return;
    if (!item[k].quoted && item[k].text.starts_with('@') && !item[k].text.starts_with("@@")) return;
    // In @@session.`autocommit` the name is several tokens.
    std::string name;
    while (k < item.size() && item[k].text != "=" && item[k].text != ":") name += item[k++].text;
    if (autocommit_scope(name, scope) != Scope::Session) return;
    if (k < item.size() && item[k].text == ":") ++k;
    if (k + 2 == item.size() && item[k].text == "=" && !(item[k + 1].name && item[k + 1].quoted)) {
        std::string_view value = item[k + 1].text;
        if (item[k + 1].quoted) {
            // The server takes 'ON' and 'OFF' in any case, and refuses every other string.
            if (value.size() < 2 ||
                value.substr(1, value.size() - 2).find_first_of("'\"\\") != std::string_view::npos)
                return autocommit_unknown(state);
            value = value.substr(1, value.size() - 2);
            if (!is_any_keyword(value, {"ON", "OFF"})) return;
        }
        if (is_any_keyword(value, {"1", "ON", "TRUE"})) {
            // Only a switch from off commits: with autocommit on already, a START TRANSACTION's
            // transaction stays open.
            if (state.autocommit_off && !state.autocommit_unknown) state.in_transaction = false;
            state.autocommit_off = false;
            state.autocommit_unknown = false;
            return;
        }
        if (is_any_keyword(value, {"0", "OFF", "FALSE"})) {
            state.autocommit_off = true;
            state.autocommit_unknown = false;
            return;
        }
    }
    autocommit_unknown(state);
}

// SET ... autocommit = value on the MySQL family, also as one assignment of a list.
void track_autocommit(TxState& state, std::string_view statement) {
    bool versioned = false;
    const auto tokens = set_tokens(statement, versioned);
    if (versioned) {
        // The tab cannot know what the server runs of it.
        if (std::ranges::any_of(tokens, [](const SetToken& token) {
                return lib::ascii_upper(token.text).contains("AUTOCOMMIT");
            }))
            autocommit_unknown(state);
        return;
    }
    Scope scope = Scope::Session;
    std::size_t start = 1;  // after SET
    while (start < tokens.size()) {
        std::size_t end = start;
        while (end < tokens.size() &&
               !(tokens[end].depth == 0 && tokens[end].text == "," && !tokens[end].quoted))
            ++end;
        track_assignment(state, std::span(tokens).subspan(start, end - start), scope);
        start = end + 1;
    }
}

// CREATE [OR REPLACE] TEMPORARY TABLE and DROP TEMPORARY TABLE: the server commits for neither.
bool temporary_table_change(const std::vector<std::string_view>& top) {
    const auto w = [&](std::size_t i) { return i < top.size() ? top[i] : std::string_view{}; };
    std::size_t next = 1;
    if (is_keyword(w(0), "CREATE") && is_keyword(w(1), "OR") && is_keyword(w(2), "REPLACE"))
        next = 3;
    return is_any_keyword(w(0), {"CREATE", "DROP"}) && is_keyword(w(next), "TEMPORARY");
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

// Where the server may have run any number of the first `count` pieces of a text: a transaction
// any of them leaves open counts open, and autocommit any of them changes becomes unknown.
void track_any_prefix(TxState& state, const std::vector<std::string_view>& parts,
                      std::size_t count) {
    TxState after = state;
    for (std::size_t k = 0; k < count; ++k) {
        track_transaction(after, parts[k]);
        state.in_transaction = state.in_transaction || after.in_transaction;
        if (after.autocommit_off != state.autocommit_off || after.autocommit_unknown)
            autocommit_unknown(state);
    }
}

}  // namespace

void track_transaction(TxState& state, std::string_view statement,
                       const ClassifiedStatement* known) {
    using namespace db::driver;
    if (state.dialect == kDialectMySql) {
        // The connection runs every statement of a text holding several, in order. A routine or
        // compound statement holds semicolons of its own, so its pieces are no statements.
        const auto parts = db::sql_split::split_statement_texts(state.dialect, statement);
        if (parts.size() > 1) {
            if (std::ranges::any_of(parts, [&](std::string_view part) {
                    return std::ranges::any_of(
                        db::sql_split::words_with_depth(state.dialect, part),
                        [](const auto& word) { return is_keyword(word.text, "END"); });
                }))
                track_any_prefix(state, parts, parts.size());
            else
                for (const std::string_view part : parts) track_transaction(state, part);
            return;
        }
    }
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
        track_autocommit(state, statement);
        return;
    }
    // The kept class comes from query_tab's classify_statement, which reads SQL as this one does;
    // they differ only for MongoDB, whose runs track no transaction.
    const auto kind = known ? known->of(state.dialect, statement)
                            : db::sql_split::classify_statement(state.dialect, statement);
    if (kind == db::sql_split::StatementClass::Schema && mysql && !temporary_table_change(top)) {
        state.in_transaction = false;
    } else if ((kind == db::sql_split::StatementClass::Write ||
                kind == db::sql_split::StatementClass::Schema) &&
               state.autocommit_off) {
        state.in_transaction = true;
    }
}

void track_failed_statement(TxState& state, std::string_view statement) {
    if (state.dialect == db::driver::kDialectMySql) {
        // Of a text holding several statements the server ran those before the one that failed,
        // which the tab cannot tell: it keeps whatever any of them may have left open.
        const auto parts = db::sql_split::split_statement_texts(state.dialect, statement);
        if (parts.size() > 1) track_any_prefix(state, parts, parts.size() - 1);
        return;
    }
    if (state.dialect != db::driver::kDialectSqlServer) return;
    TxState after = state;
    bool opened = false;
    track_sql_server(after, db::sql_split::words_with_depth(state.dialect, statement), opened);
    state.in_transaction = state.in_transaction || opened;
    state.autocommit_off = state.autocommit_off || after.autocommit_off;
}

void follow_statement(TxState& state, std::string_view statement, bool succeeded,
                      db::driver::TransactionStatus reported, const ClassifiedStatement* known) {
    using db::driver::TransactionStatus;
    const bool before = state.in_transaction;
    // The text keeps the autocommit flags, for the statements after one the server told nothing.
    if (succeeded)
        track_transaction(state, statement, known);
    else
        track_failed_statement(state, statement);
    state.reported = reported == TransactionStatus::Open || reported == TransactionStatus::Failed;
    switch (reported) {
        case TransactionStatus::Open:
        case TransactionStatus::Failed:
            state.in_transaction = true;
            state.failed = reported == TransactionStatus::Failed;
            break;
        case TransactionStatus::Idle:
            state.in_transaction = false;
            state.failed = false;
            break;
        case TransactionStatus::Unknown:
            state.in_transaction = state.in_transaction || before;
            break;
        case TransactionStatus::Unreported:
            break;
    }
    if (!state.in_transaction) state.failed = false;
}

}  // namespace velmo::ui::content::query_tab
