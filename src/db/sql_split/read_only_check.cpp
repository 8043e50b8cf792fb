#include "db/sql_split/read_only_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/credential_catalogues.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/splitter.h"

namespace velmo::db::sql_split {

namespace {

using guard::GuardToken;
using guard::GuardTokenKind;

// Words that begin a statement of a T-SQL batch. Beyond the usual statement words this holds the
// administration commands, so that "SELECT 1 DBCC ..." counts as two statements, and those whose
// effect outlives the rolled-back transaction (a checkpoint, another user, an opened key).
constexpr std::string_view kTsqlStatementStarts[] = {
    "INSERT",    "UPDATE", "DELETE",   "MERGE",   "EXEC",       "EXECUTE",     "CREATE",
    "ALTER",     "DROP",   "TRUNCATE", "DECLARE", "SET",        "IF",          "WHILE",
    "BEGIN",     "SELECT", "GRANT",    "REVOKE",  "DENY",       "USE",         "PRINT",
    "RAISERROR", "THROW",  "WAITFOR",  "GOTO",    "RETURN",     "COMMIT",      "ROLLBACK",
    "SAVE",      "DBCC",   "KILL",     "BACKUP",  "SHUTDOWN",   "RECONFIGURE", "CHECKPOINT",
    "SETUSER",   "REVERT", "OPEN",     "CLOSE",   "DEALLOCATE", "WRITETEXT",   "UPDATETEXT",
    "READTEXT",  "SEND",   "RECEIVE"};

// The words after DESCRIBE that make it an EXPLAIN of a statement (MySQL, DuckDB) rather than
// the description of a table. TABLE is left out: ClickHouse's DESCRIBE TABLE t names one.
constexpr std::string_view kExplainedStatementStarts[] = {
    "SELECT", "WITH",    "VALUES",  "INSERT",   "UPDATE", "DELETE",    "REPLACE",
    "MERGE",  "PRAGMA",  "SET",     "CALL",     "COPY",   "ATTACH",    "DETACH",
    "CREATE", "DROP",    "ALTER",   "EXPLAIN",  "FROM",   "PIVOT",     "UNPIVOT",
    "LOAD",   "INSTALL", "EXECUTE", "DESCRIBE", "DESC",   "SUMMARIZE", "SHOW"};

bool word_is(std::span<const GuardToken> tokens, std::size_t i, std::string_view keyword) {
    return i < tokens.size() && tokens[i].kind == GuardTokenKind::Word &&
           is_keyword(tokens[i].text, keyword);
}

bool word_is_any(std::span<const GuardToken> tokens, std::size_t i,
                 std::initializer_list<std::string_view> keywords) {
    return i < tokens.size() && tokens[i].kind == GuardTokenKind::Word &&
           is_any_keyword(tokens[i].text, keywords);
}

ReadOnlyViolation violation(ReadOnlyViolation::Kind kind, std::string detail = {}) {
    return {kind, std::move(detail)};
}

std::optional<ReadOnlyViolation> scan_words(std::uint8_t dialect,
                                            std::span<const GuardToken> tokens, std::size_t limit) {
    using Kind = ReadOnlyViolation::Kind;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // PostgreSQL takes an EXPLAIN option written as a quoted name: ("analyze" true).
        if (i < limit && tokens[i].kind == GuardTokenKind::QuotedIdent &&
            is_any_keyword(tokens[i].name, {"ANALYZE", "ANALYSE"}))
            return violation(Kind::ExplainAnalyze);
        if (tokens[i].kind != GuardTokenKind::Word) continue;
        const std::string_view word = tokens[i].text;
        if (is_keyword(word, "LOCK") && word_is(tokens, i + 1, "IN"))
            return violation(Kind::LockingRead);
        if (is_keyword(word, "INTO")) return violation(Kind::SelectInto);
        if (is_keyword(word, "FOR") &&
            word_is_any(tokens, i + 1, {"NO", "KEY", "SHARE", "UPDATE"})) {
            return violation(Kind::LockingRead);
        }
        if (dialect == driver::kDialectSqlServer && word.size() >= 5 && word.size() <= 14) {
            if (is_any_keyword(word, {"XLOCK", "TABLOCK", "UPDLOCK", "PAGLOCK", "TABLOCKX",
                                      "HOLDLOCK", "SERIALIZABLE", "REPEATABLEREAD"})) {
                return violation(Kind::LockingRead);
            }
            if (is_keyword(word, "WAITFOR")) return violation(Kind::ForbiddenStatement, "WAITFOR");
        }
        if (is_keyword(word, "NEXT") && word_is(tokens, i + 1, "VALUE") &&
            word_is(tokens, i + 2, "FOR")) {
            return violation(Kind::ForbiddenStatement, "NEXT VALUE FOR (advances a sequence)");
        }
        if (i < limit && is_any_keyword(word, {"ANALYZE", "ANALYSE"}))
            return violation(Kind::ExplainAnalyze);
        // The setting's name may be quoted: SETTINGS `max_threads` = 1.
        if (dialect == driver::kDialectClickHouse && is_keyword(word, "SETTINGS") &&
            i + 2 < tokens.size() &&
            (tokens[i + 1].kind == GuardTokenKind::Word ||
             tokens[i + 1].kind == GuardTokenKind::QuotedIdent) &&
            tokens[i + 2].kind == GuardTokenKind::Other) {
            return violation(Kind::SettingsNotAllowed);
        }
    }
    return std::nullopt;
}

bool other_is(std::span<const GuardToken> tokens, std::size_t i, char c) {
    return i < tokens.size() && tokens[i].kind == GuardTokenKind::Other &&
           tokens[i].text.size() == 1 && tokens[i].text.front() == c;
}

// Past the options an EXPLAIN (or a DESCRIBE used as one) takes before the statement it explains,
// in each dialect's forms; `at` is the token after the EXPLAIN word.
std::size_t skip_explain_options(std::uint8_t dialect, std::span<const GuardToken> tokens,
                                 std::size_t at) {
    switch (dialect) {
        case driver::kDialectPostgres:
        case driver::kDialectDuckDb:
            if (at < tokens.size() && tokens[at].kind == GuardTokenKind::OpenParen) {
                std::size_t depth = 0;
                for (; at < tokens.size(); ++at) {
                    if (tokens[at].kind == GuardTokenKind::OpenParen) ++depth;
                    if (tokens[at].kind == GuardTokenKind::CloseParen && --depth == 0) break;
                }
                ++at;
            }
            while (word_is_any(tokens, at, {"ANALYZE", "ANALYSE", "VERBOSE"})) ++at;
            return at;
        case driver::kDialectMySql:
            for (;;) {
                if (word_is(tokens, at, "FORMAT") && other_is(tokens, at + 1, '=')) {
                    at += 3;
                } else if (word_is_any(tokens, at, {"EXTENDED", "PARTITIONS", "ANALYZE"})) {
                    ++at;
                } else {
                    return at;
                }
            }
        case driver::kDialectSqlite:
            if (word_is(tokens, at, "QUERY") && word_is(tokens, at + 1, "PLAN")) at += 2;
            return at;
        case driver::kDialectClickHouse:
            if (word_is_any(tokens, at, {"AST", "SYNTAX", "PLAN", "PIPELINE", "ESTIMATE"})) {
                ++at;
            } else if (word_is(tokens, at, "QUERY") && word_is(tokens, at + 1, "TREE")) {
                at += 2;
            }
            // Its own settings: name = value, ...
            while (at + 2 < tokens.size() && tokens[at].kind == GuardTokenKind::Word &&
                   other_is(tokens, at + 1, '=') &&
                   (tokens[at + 2].kind == GuardTokenKind::Word ||
                    tokens[at + 2].kind == GuardTokenKind::StringLiteral)) {
                at += 3;
                if (at < tokens.size() && tokens[at].kind == GuardTokenKind::Comma) ++at;
            }
            return at;
        default:
            return at;
    }
}

// The statement an EXPLAIN (or a DESCRIBE of a statement) is about, as text that says the same:
// its leading brackets and the text from its first word. None when `at` starts no statement.
std::optional<std::string> explained_text(std::span<const GuardToken> tokens, std::size_t at,
                                          std::string_view statement) {
    std::size_t brackets = 0;
    while (at < tokens.size() && tokens[at].kind == GuardTokenKind::OpenParen) {
        ++brackets;
        ++at;
    }
    if (at >= tokens.size() || tokens[at].kind != GuardTokenKind::Word) return std::nullopt;
    const std::string_view word = tokens[at].text;
    // An explain of an explain is no query; refused here, so the check never goes deeper.
    if (is_any_keyword(word, {"EXPLAIN", "DESCRIBE", "DESC"})) return std::nullopt;
    if (word.data() < statement.data() || word.data() >= statement.data() + statement.size())
        return std::nullopt;
    return std::string(brackets, '(') +
           std::string(statement.substr(static_cast<std::size_t>(word.data() - statement.data())));
}

// The token after the object an ALTER TABLE or ALTER INDEX names, its head ALTER at `alter`:
// the one action the statement takes. `tokens.size()` for any other ALTER.
std::size_t alter_action(std::span<const GuardToken> tokens, std::size_t alter) {
    if (word_is(tokens, alter + 1, "TABLE")) return guard::dotted_name_end(tokens, alter + 2);
    if (word_is(tokens, alter + 1, "INDEX") && word_is(tokens, alter + 3, "ON"))
        return guard::dotted_name_end(tokens, alter + 4);
    return tokens.size();
}

// The kinds of object a DROP names before its IF EXISTS.
constexpr std::string_view kDroppedKinds[] = {
    "TABLE",   "VIEW",     "INDEX", "PROCEDURE", "PROC",     "FUNCTION",
    "TRIGGER", "SCHEMA",   "TYPE",  "SEQUENCE",  "SYNONYM",  "DEFAULT",
    "RULE",    "DATABASE", "USER",  "ROLE",      "ASSEMBLY", "AGGREGATE"};

}  // namespace

std::string_view ReadOnlyViolation::code() const {
    switch (kind) {
        case Kind::EmptyStatement:
            return "EMPTY_STATEMENT";
        case Kind::MultipleStatements:
            return "MULTIPLE_STATEMENTS";
        case Kind::NotReadOnly:
            return "NOT_READ_ONLY";
        case Kind::SelectInto:
            return "SELECT_INTO";
        case Kind::LockingRead:
            return "LOCKING_READ";
        case Kind::ForbiddenStatement:
            return "FORBIDDEN_STATEMENT";
        case Kind::ExplainAnalyze:
            return "EXPLAIN_ANALYZE";
        case Kind::ForbiddenFunction:
            return "FORBIDDEN_FUNCTION";
        case Kind::ExternalAccess:
            return "EXTERNAL_ACCESS";
        case Kind::SettingsNotAllowed:
            return "SETTINGS_NOT_ALLOWED";
        case Kind::UnicodeEscape:
            return "UNICODE_ESCAPE";
        case Kind::Unreadable:
            return "UNREADABLE_TEXT";
    }
    return "NOT_READ_ONLY";
}

std::string ReadOnlyViolation::message() const {
    switch (kind) {
        case Kind::EmptyStatement:
            return "empty statement";
        case Kind::MultipleStatements:
            return "only one statement per call is allowed";
        case Kind::NotReadOnly:
            return "only read-only queries are allowed (SELECT, WITH, SHOW, DESCRIBE, EXPLAIN)";
        case Kind::SelectInto:
            return "SELECT ... INTO is not allowed";
        case Kind::LockingRead:
            return "locking reads (FOR UPDATE / FOR SHARE / LOCK IN SHARE MODE / lock hints) are "
                   "not allowed";
        case Kind::ForbiddenStatement:
            return fmt::format("{} is not allowed", detail);
        case Kind::ExplainAnalyze:
            return "EXPLAIN ANALYZE executes the statement; use EXPLAIN without ANALYZE";
        case Kind::ForbiddenFunction:
            return fmt::format("function `{}` is not allowed", detail);
        case Kind::ExternalAccess:
            return "reading files or external sources is not allowed";
        case Kind::SettingsNotAllowed:
            return "the SETTINGS clause is not allowed";
        case Kind::UnicodeEscape:
            return "Unicode escapes (U&'...' / U&\"...\") are not allowed";
        case Kind::Unreadable:
            return fmt::format("the statement holds {}, which cannot be read with certainty",
                               detail);
    }
    return {};
}

std::size_t count_tsql_statements(std::span<const GuardToken> tokens) {
    std::vector<std::string_view> words;
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::Word) words.push_back(token.text);
    }
    if (words.size() >= 2 && is_any_keyword(words[0], {"ALTER", "CREATE"}) &&
        is_any_keyword(words[1], {"OR", "PROC", "VIEW", "TRIGGER", "FUNCTION", "PROCEDURE"})) {
        return 1;
    }
    std::size_t depth = 0;
    std::size_t count = 0;
    std::string_view previous;
    // The statement being read: its first word, whether it still takes a query of its own (an
    // INSERT's rows, an IF's or WHILE's body) and whether an UPDATE has had its SET.
    std::string_view head;
    bool takes_query = false;
    bool had_set = false;
    std::size_t head_at = 0;
    // Where an ALTER TABLE's or ALTER INDEX's one action (DROP, ALTER COLUMN, SET, ENABLE
    // TRIGGER) stands: there it is a clause, anywhere else such a word begins the next statement.
    std::size_t action = tokens.size();
    bool alters_table = false;
    // A foreign key's ON DELETE and ON UPDATE follow its REFERENCES.
    bool had_references = false;
    const auto begin_statement = [&](std::size_t at) {
        ++count;
        head = tokens[at].text;
        head_at = at;
        takes_query = is_any_keyword(head, {"INSERT", "IF", "WHILE"});
        had_set = false;
        had_references = false;
        alters_table = is_keyword(head, "ALTER") && word_is(tokens, at + 1, "TABLE");
        action = is_keyword(head, "ALTER") ? alter_action(tokens, at) : tokens.size();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const GuardToken& token = tokens[i];
        if (token.kind == GuardTokenKind::OpenParen) {
            // No clause of an ALTER or DROP opens a bracket with a query: that is a statement.
            std::size_t first = i;
            while (first < tokens.size() && tokens[first].kind == GuardTokenKind::OpenParen)
                ++first;
            if (depth == 0 && count > 0 && is_any_keyword(head, {"ALTER", "DROP"}) &&
                word_is_any(tokens, first, {"SELECT", "WITH"})) {
                begin_statement(first);
            }
            ++depth;
            continue;
        }
        if (token.kind == GuardTokenKind::CloseParen) {
            if (depth > 0) --depth;
            continue;
        }
        if (token.kind != GuardTokenKind::Word || depth != 0) continue;
        const std::string_view word = token.text;
        std::string_view next;
        std::string_view after_next;
        for (std::size_t j = i + 1; j < tokens.size() && after_next.empty(); ++j) {
            if (tokens[j].kind != GuardTokenKind::Word) continue;
            (next.empty() ? next : after_next) = tokens[j].text;
        }
        const bool exists_names_object =
            word_is(tokens, i + 1, "EXISTS") &&
            (i + 2 >= tokens.size() || tokens[i + 2].kind != GuardTokenKind::OpenParen);
        // IF EXISTS before a name belongs to a DROP right after the kind of object, or to an ALTER
        // TABLE's DROP before each [COLUMN|CONSTRAINT] of its list.
        const auto starts_item = [&](std::size_t at) {
            return at == action + 1 || tokens[at - 1].kind == GuardTokenKind::Comma;
        };
        const bool drop_if_exists =
            exists_names_object && i >= 2 &&
            ((is_keyword(head, "DROP") && i == head_at + 2 &&
              tokens[head_at + 1].kind == GuardTokenKind::Word &&
              is_any_keyword(tokens[head_at + 1].text, kDroppedKinds)) ||
             (alters_table && word_is(tokens, action, "DROP") && i > action &&
              (starts_item(i) ||
               (word_is_any(tokens, i - 1, {"COLUMN", "CONSTRAINT"}) && starts_item(i - 1)))));
        // The forms of ALTER COLUMN that take something off the column, right after its name.
        const bool drops_column_property =
            alters_table && word_is(tokens, action, "ALTER") &&
            word_is(tokens, action + 1, "COLUMN") && i == action + 3 &&
            word_is_any(tokens, i + 1,
                        {"ROWGUIDCOL", "PERSISTED", "NOT", "SPARSE", "HIDDEN", "MASKED"});
        bool counts =
            (is_any_keyword(word, kTsqlStatementStarts) &&
             !(i == action && is_keyword(word, "SET")) &&
             !(i == action && alters_table &&
               (is_keyword(word, "DROP") ||
                (is_keyword(word, "ALTER") && word_is(tokens, i + 1, "COLUMN")))) &&
             !(is_keyword(word, "IF") && drop_if_exists) &&
             !(is_keyword(word, "DROP") && drops_column_property) &&
             !(is_any_keyword(word, {"DELETE", "UPDATE"}) && is_keyword(head, "ALTER") &&
               had_references && i > 0 && word_is(tokens, i - 1, "ON") &&
               word_is_any(tokens, i + 1, {"CASCADE", "NO", "SET"}))) ||
            // Statements whose first word also serves inside others.
            (is_any_keyword(word, {"ENABLE", "DISABLE"}) && is_keyword(next, "TRIGGER") &&
             !(alters_table && i == action)) ||
            (is_any_keyword(word, {"END", "MOVE", "GET"}) && is_keyword(next, "CONVERSATION")) ||
            // ADD is reserved: it begins a statement of its own (ADD [COUNTER] SIGNATURE TO, ADD
            // SENSITIVITY CLASSIFICATION) but in an ALTER or CREATE, whose clauses it begins
            // with other words; the word after tells a column of one of those names.
            (is_keyword(word, "ADD") &&
             (!is_any_keyword(head, {"ALTER", "CREATE"}) ||
              (is_keyword(next, "SIGNATURE") && is_keyword(after_next, "TO")) ||
              (is_keyword(next, "COUNTER") && is_keyword(after_next, "SIGNATURE")) ||
              (is_keyword(next, "SENSITIVITY") && is_keyword(after_next, "CLASSIFICATION")))) ||
            (is_keyword(word, "FETCH") && !is_any_keyword(previous, {"ROW", "ROWS"}));
        if (counts && count > 0) {
            // A SELECT or SET after a statement starts the next one, as the server reads the
            // batch, unless the statement itself takes it.
            if (is_keyword(word, "SELECT")) {
                if (takes_query ||
                    is_any_keyword(previous, {"UNION", "ALL", "EXCEPT", "INTERSECT", "FOR"})) {
                    counts = false;
                    takes_query = false;
                }
            } else if (is_keyword(word, "SET")) {
                if ((is_keyword(head, "UPDATE") && !had_set) ||
                    (is_keyword(head, "ALTER") && !had_set && action == tokens.size()) ||
                    is_any_keyword(previous, {"UPDATE", "DELETE"})) {
                    counts = false;
                    had_set = true;
                }
            } else if (is_any_keyword(word, {"UPDATE", "INSERT", "DELETE"}) &&
                       is_keyword(previous, "THEN")) {
                counts = false;
            }
        } else if (!counts && is_keyword(head, "INSERT") &&
                   is_any_keyword(word, {"VALUES", "DEFAULT"})) {
            takes_query = false;
        }
        if (counts) {
            begin_statement(i);
        } else if (is_keyword(word, "SET")) {
            // An ALTER takes one SET; the next one is a statement of its own.
            had_set = true;
        }
        if (is_keyword(word, "REFERENCES")) had_references = true;
        previous = word;
    }
    return count;
}

bool hides_statement_separator(std::uint8_t dialect, std::span<const GuardToken> tokens) {
    if (dialect != driver::kDialectMySql) return false;
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::Other && token.text == ";") return true;
    }
    return false;
}

std::optional<std::size_t> explain_target_index(std::span<const GuardToken> tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (word_is_any(tokens, i,
                        {"WITH", "MERGE", "TABLE", "DELETE", "INSERT", "SELECT", "UPDATE", "VALUES",
                         "REPLACE"})) {
            return i;
        }
    }
    return std::nullopt;
}

std::expected<ReadQuery, ReadOnlyViolation> check_read_only_query(std::uint8_t dialect,
                                                                  std::string_view text) {
    return check_read_only_query(dialect, text, {});
}

std::expected<ReadQuery, ReadOnlyViolation> check_read_only_query(
    std::uint8_t dialect, std::string_view text, std::string_view current_database) {
    return check_read_only_query(dialect, text, current_database, Reach::Read);
}

std::expected<ReadQuery, ReadOnlyViolation> check_read_only_query(std::uint8_t dialect,
                                                                  std::string_view text,
                                                                  std::string_view current_database,
                                                                  Reach reach) {
    using Kind = ReadOnlyViolation::Kind;
    // A NUL ends the text early for some servers and client libraries: it cannot be split.
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(violation(Kind::Unreadable, "a NUL byte"));
    const SplitResult split = split_statements(dialect, text, ";", true);
    if (split.statements.empty()) return std::unexpected(violation(Kind::EmptyStatement));
    if (split.statements.size() > 1) return std::unexpected(violation(Kind::MultipleStatements));
    const ByteRange range = split.statements.front();
    // Already trimmed of what the server skips: trimming more would change its words.
    const std::string_view statement = text.substr(range.start, range.end - range.start);

    if (classify_statement(dialect, statement) != StatementClass::Read) {
        return std::unexpected(violation(Kind::NotReadOnly));
    }
    const std::vector<GuardToken> tokens = guard::tokenize(dialect, statement);
    if (hides_statement_separator(dialect, tokens))
        return std::unexpected(violation(Kind::MultipleStatements));
    // A T-SQL read holds no SET: one is a statement of its own (the count lets it pass for
    // UPDATE ... SET), and its option outlives the call in the kept session: SET ROWCOUNT 1.
    if (dialect == driver::kDialectSqlServer &&
        (count_tsql_statements(tokens) >= 2 ||
         std::any_of(tokens.begin(), tokens.end(), [](const GuardToken& token) {
             return token.kind == GuardTokenKind::Word && is_keyword(token.text, "SET");
         }))) {
        return std::unexpected(violation(Kind::MultipleStatements));
    }
    for (const GuardToken& token : tokens) {
        if (token.kind == GuardTokenKind::UnicodeEscapeLiteral)
            return std::unexpected(violation(Kind::UnicodeEscape));
    }
    if (auto catalogue = credential_catalogue(dialect, tokens, current_database))
        return std::unexpected(violation(
            Kind::ForbiddenStatement,
            fmt::format("reading password hashes and stored credentials ({})", *catalogue)));

    std::size_t lead = 0;
    while (lead < tokens.size() && tokens[lead].kind == GuardTokenKind::OpenParen) ++lead;
    if (lead == tokens.size() || tokens[lead].kind != GuardTokenKind::Word) {
        return std::unexpected(violation(Kind::NotReadOnly));
    }
    const std::string_view first = tokens[lead].text;
    QueryKind kind;
    std::size_t limit = 0;
    if (is_any_keyword(first, {"SELECT", "VALUES", "WITH", "TABLE"}) ||
        (dialect == driver::kDialectClickHouse && is_keyword(first, "EXISTS"))) {
        kind = QueryKind::Query;
    } else if (is_keyword(first, "SHOW")) {
        kind = QueryKind::Show;
    } else if (is_any_keyword(first, {"DESC", "DESCRIBE"})) {
        kind = QueryKind::Describe;
    } else if (is_keyword(first, "EXPLAIN")) {
        kind = QueryKind::Explain;
        limit = explain_target_index(tokens).value_or(tokens.size());
    } else {
        return std::unexpected(violation(Kind::NotReadOnly));
    }

    if (std::optional<ReadOnlyViolation> found = scan_words(dialect, tokens, limit)) {
        return std::unexpected(std::move(*found));
    }
    if (std::optional<std::string> name = find_forbidden_function(dialect, tokens, reach)) {
        return std::unexpected(violation(Kind::ForbiddenFunction, std::move(*name)));
    }
    if (dialect == driver::kDialectDuckDb && guard::scan_clauses(tokens))
        return std::unexpected(violation(Kind::ExternalAccess));
    // Last, so that a text refused for what it plainly holds keeps that reason. The whole text
    // goes to the server, so what lies around the statement (a comment after its ";") counts.
    if (const auto doubt = guard::unreadable_reason(tokens))
        return std::unexpected(violation(Kind::Unreadable, std::string(*doubt)));
    if (statement.size() != text.size()) {
        const std::vector<GuardToken> whole = guard::tokenize(dialect, text);
        if (const auto doubt = guard::unreadable_reason(whole))
            return std::unexpected(violation(Kind::Unreadable, std::string(*doubt)));
    }
    // The split followed one client where another may split the text otherwise.
    if (!split.doubt.empty())
        return std::unexpected(violation(Kind::Unreadable, std::string(split.doubt)));
    // Explaining a statement compiles or plans it, and some engines act while they do (a SQLite
    // PRAGMA sets its flag as it is prepared): only what passes as a query on its own may be
    // explained.
    const std::size_t at = skip_explain_options(dialect, tokens, lead + 1);
    const bool explains =
        kind == QueryKind::Explain ||
        (kind == QueryKind::Describe && at < tokens.size() &&
         tokens[at].kind == GuardTokenKind::Word &&
         is_any_keyword(tokens[at].text,
                        std::span<const std::string_view>(kExplainedStatementStarts)));
    if (explains) {
        const std::optional<std::string> explained = explained_text(tokens, at, statement);
        if (!explained) return std::unexpected(violation(Kind::NotReadOnly));
        auto inner = check_read_only_query(dialect, *explained, current_database, reach);
        if (!inner) return std::unexpected(std::move(inner.error()));
        if (inner->kind != QueryKind::Query) return std::unexpected(violation(Kind::NotReadOnly));
    }
    return ReadQuery{std::string(statement), kind};
}

}  // namespace velmo::db::sql_split
