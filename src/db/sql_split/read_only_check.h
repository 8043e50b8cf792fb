#pragma once

// The check behind the AI read tools: exactly one statement that cannot change anything on the
// server. Lexical only; it never asks the server.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/reach.h"

namespace velmo::db::sql_split {

enum class QueryKind : std::uint8_t {
    Query = 0,     // SELECT, WITH, VALUES, TABLE (and EXISTS on ClickHouse)
    Show = 1,      // SHOW
    Describe = 2,  // DESCRIBE, DESC
    Explain = 3,   // EXPLAIN
};

struct ReadQuery {
    std::string statement;  // the single statement, trimmed
    QueryKind kind;
};

struct ReadOnlyViolation {
    enum class Kind : std::uint8_t {
        EmptyStatement = 0,
        MultipleStatements = 1,
        NotReadOnly = 2,
        SelectInto = 3,
        LockingRead = 4,
        ForbiddenStatement = 5,  // `detail`: what is forbidden
        ExplainAnalyze = 6,
        ForbiddenFunction = 7,  // `detail`: the lower-cased function name
        ExternalAccess = 8,
        SettingsNotAllowed = 9,
        UnicodeEscape = 10,
        Unreadable = 11,  // `detail`: what cannot be read with certainty
    };

    Kind kind;
    std::string detail;

    // The upper-case code word the AI tool layer reports.
    std::string_view code() const;
    // The English message, without code or prefix.
    std::string message() const;

    bool operator==(const ReadOnlyViolation&) const = default;
};

std::expected<ReadQuery, ReadOnlyViolation> check_read_only_query(std::uint8_t dialect,
                                                                  std::string_view text);
// `current_database`: where unqualified names resolve, for the credential catalogues.
std::expected<ReadQuery, ReadOnlyViolation> check_read_only_query(
    std::uint8_t dialect, std::string_view text, std::string_view current_database);
// A read made of a change (its count of rows) refuses what the change would do anyway no more
// than the change check does.
std::expected<ReadQuery, ReadOnlyViolation> check_read_only_query(std::uint8_t dialect,
                                                                  std::string_view text,
                                                                  std::string_view current_database,
                                                                  Reach reach);

// The lower-cased name of the first call of a function on the dialect's deny list for `reach`: a
// read's holds also what a change does anyway, such as taking a transaction id.
std::optional<std::string> find_forbidden_function(std::uint8_t dialect,
                                                   std::span<const guard::GuardToken> tokens,
                                                   Reach reach);

// The dialect's deny list for `reach`, in lower case: a name is on it when it is one of `exact`
// or starts with one of `prefixes`.
struct ForbiddenFunctionNames {
    std::vector<std::string_view> exact;
    std::span<const std::string_view> prefixes;
};
ForbiddenFunctionNames forbidden_function_names(std::uint8_t dialect, Reach reach);

// How many statements a SQL Server batch holds; T-SQL needs no separator between them.
std::size_t count_tsql_statements(std::span<const guard::GuardToken> tokens);

// A semicolon left among the tokens of one statement: in the MySQL family the server runs the
// inside of a versioned comment, so "SELECT 1 /*! ; DROP TABLE t */" holds a second statement
// that the splitter, which skips comments, cannot see.
bool hides_statement_separator(std::uint8_t dialect, std::span<const guard::GuardToken> tokens);

// The index of the token where the statement under an EXPLAIN begins.
std::optional<std::size_t> explain_target_index(std::span<const guard::GuardToken> tokens);

}  // namespace velmo::db::sql_split
