/*
 * Holds the keyword and function lists per dialect and decides from them when an identifier needs
 * quotes. Keywords are a common list, thinned out for dialects other than MySQL, followed by the
 * dialect's own words; functions work alike, except that MySQL has one complete list. The keyword
 * lists serve both the offers and quote_if_needed(), so adding a word also makes identifiers of
 * that name quoted. Function lists have no effect on quoting.
 */
#include "db/sql/completion/keywords.h"

#include <algorithm>
#include <array>
#include <span>

#include "db/sql/completion/char_class.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::completion {

namespace {

// Byte order: looked up by binary search and offered in this order.
constexpr std::array<std::string_view, 98> kCommonKeywords = {
    "ADD",       "ALL",     "ALTER",    "AND",      "AS",        "ASC",       "AUTO_INCREMENT",
    "BEGIN",     "BETWEEN", "BY",       "CALL",     "CASE",      "CHANGE",    "CHARSET",
    "COLLATE",   "COLUMN",  "COMMENT",  "COMMIT",   "CREATE",    "CROSS",     "DATABASE",
    "DATABASES", "DEFAULT", "DELETE",   "DESC",     "DESCRIBE",  "DISTINCT",  "DROP",
    "DUPLICATE", "ELSE",    "END",      "ENGINE",   "EXISTS",    "EXPLAIN",   "FALSE",
    "FOR",       "FOREIGN", "FROM",     "FULL",     "FUNCTION",  "GROUP",     "HAVING",
    "IF",        "IGNORE",  "IN",       "INDEX",    "INNER",     "INSERT",    "INTERVAL",
    "INTO",      "IS",      "JOIN",     "KEY",      "LEFT",      "LIKE",      "LIMIT",
    "LOCK",      "MODIFY",  "NATURAL",  "NOT",      "NULL",      "OFFSET",    "ON",
    "OR",        "ORDER",   "OUTER",    "PRIMARY",  "PROCEDURE", "RECURSIVE", "REFERENCES",
    "RENAME",    "REPLACE", "RIGHT",    "ROLLBACK", "SAVEPOINT", "SCHEMA",    "SELECT",
    "SET",       "SHOW",    "START",    "TABLE",    "TABLES",    "THEN",      "TRANSACTION",
    "TRIGGER",   "TRUE",    "TRUNCATE", "UNION",    "UNIQUE",    "UNSIGNED",  "UPDATE",
    "USE",       "USING",   "VALUES",   "VIEW",     "WHEN",      "WHERE",     "WITH",
};

// Entries of kCommonKeywords that are withheld from the other dialects. A dialect that shares one
// lists it again among its own words, as ClickHouse does with ENGINE and DuckDB with DESCRIBE.
// Keep the declared size in step with the entries in all these arrays: a size too large compiles
// and leaves empty strings at the end.
constexpr std::array<std::string_view, 11> kMySqlOnly = {
    "USE",      "CHANGE",   "ENGINE",    "MODIFY",    "TABLES",         "CHARSET",
    "DESCRIBE", "UNSIGNED", "DATABASES", "DUPLICATE", "AUTO_INCREMENT",
};

// Should not repeat a common word unless that word is in kMySqlOnly, because
// keywords_for_dialect() does not remove duplicates. The same holds for the other dialect lists.
constexpr std::array<std::string_view, 13> kPostgresWords = {
    "ARRAY",   "CONFLICT", "DO",        "EXCEPT",  "ILIKE", "INTERSECT", "LATERAL",
    "NOTHING", "ONLY",     "RETURNING", "SIMILAR", "USER",  "VACUUM",
};
constexpr std::array<std::string_view, 14> kSqliteWords = {
    "ATTACH",    "AUTOINCREMENT", "CONFLICT", "DETACH",    "DO",    "EXCEPT", "GLOB",
    "INTERSECT", "NOTHING",       "PRAGMA",   "RETURNING", "ROWID", "VACUUM", "WITHOUT",
};
constexpr std::array<std::string_view, 39> kDuckDbWords = {
    "ANALYZE", "ANTI",      "ARRAY",       "ASOF",    "ATTACH",  "CHECKPOINT", "CONFLICT",
    "COPY",    "DESCRIBE",  "DETACH",      "DO",      "ENUM",    "EXCEPT",     "EXCLUDE",
    "EXPORT",  "GLOB",      "ILIKE",       "IMPORT",  "INSTALL", "INTERSECT",  "LATERAL",
    "LOAD",    "MACRO",     "MAP",         "NOTHING", "ONLY",    "PIVOT",      "POSITIONAL",
    "PRAGMA",  "QUALIFY",   "RETURNING",   "SAMPLE",  "SECRET",  "SEMI",       "SIMILAR",
    "STRUCT",  "SUMMARIZE", "TABLESAMPLE", "UNPIVOT",
};
// Entries of two words are offered as a unit. They never match in quote_if_needed(), where a name
// containing a space has already been quoted before the words are compared.
constexpr std::array<std::string_view, 19> kClickHouseWords = {
    "ALIAS",  "ARRAY JOIN", "CODEC",        "DICTIONARY", "ENGINE",       "FINAL",    "FORMAT",
    "GLOBAL", "LIMIT BY",   "MATERIALIZED", "OPTIMIZE",   "PARTITION BY", "POPULATE", "PREWHERE",
    "SAMPLE", "SETTINGS",   "SYSTEM",       "TTL",        "WITH TOTALS",
};
constexpr std::array<std::string_view, 7> kSqlServerWords = {
    "CROSS APPLY", "MERGE", "OUTER APPLY", "OUTPUT", "PIVOT", "TOP", "UNPIVOT",
};

// The spans point into arrays of static storage and stay valid for the whole run. MySQL gets an
// empty span, as its words are part of the common list.
std::span<const std::string_view> dialect_words(SqlDialect dialect) {
    switch (dialect) {
        case driver::kDialectPostgres:
            return kPostgresWords;
        case driver::kDialectSqlite:
            return kSqliteWords;
        case driver::kDialectDuckDb:
            return kDuckDbWords;
        case driver::kDialectClickHouse:
            return kClickHouseWords;
        case driver::kDialectSqlServer:
            return kSqlServerWords;
        default:
            return {};
    }
}

// The full list for MySQL, not an addition to kCommonFunctions, so a function added to the common
// list has to be added here as well to be offered there.
constexpr std::array<std::string_view, 56> kMySqlFunctions = {
    "ABS",
    "AVG",
    "CAST",
    "CEIL",
    "CHAR_LENGTH",
    "COALESCE",
    "CONCAT",
    "CONCAT_WS",
    "CONVERT",
    "COUNT",
    "CURDATE",
    "CURTIME",
    "DATE",
    "DATE_ADD",
    "DATE_FORMAT",
    "DATE_SUB",
    "DATEDIFF",
    "DAY",
    "DENSE_RANK",
    "FIND_IN_SET",
    "FLOOR",
    "FROM_UNIXTIME",
    "GROUP_CONCAT",
    "HOUR",
    "IFNULL",
    "JSON_ARRAY",
    "JSON_EXTRACT",
    "JSON_OBJECT",
    "JSON_UNQUOTE",
    "LAG",
    "LEAD",
    "LENGTH",
    "LOWER",
    "LPAD",
    "MAX",
    "MD5",
    "MIN",
    "MINUTE",
    "MONTH",
    "NOW",
    "NULLIF",
    "RAND",
    "RANK",
    "ROUND",
    "ROW_NUMBER",
    "RPAD",
    "SHA2",
    "SUBSTRING",
    "SUBSTRING_INDEX",
    "SUM",
    "TIMESTAMPDIFF",
    "TRIM",
    "UNIX_TIMESTAMP",
    "UPPER",
    "UUID",
    "YEAR",
};
// Put in front of the dialect's own functions for every dialect but MySQL. A name added both here
// and in a dialect list would be offered twice.
constexpr std::array<std::string_view, 20> kCommonFunctions = {
    "ABS",     "AVG",    "CAST",       "COALESCE", "COUNT", "DENSE_RANK", "LAG",
    "LEAD",    "LENGTH", "LOWER",      "MAX",      "MIN",   "NULLIF",     "RANK",
    "REPLACE", "ROUND",  "ROW_NUMBER", "SUM",      "TRIM",  "UPPER",
};
constexpr std::array<std::string_view, 23> kPostgresFunctions = {
    "ARRAY_AGG",
    "CEIL",
    "CHAR_LENGTH",
    "CONCAT",
    "CONCAT_WS",
    "DATE_PART",
    "DATE_TRUNC",
    "EXTRACT",
    "FLOOR",
    "GEN_RANDOM_UUID",
    "GENERATE_SERIES",
    "JSON_AGG",
    "JSONB_BUILD_OBJECT",
    "LPAD",
    "MD5",
    "NOW",
    "RANDOM",
    "RPAD",
    "STRING_AGG",
    "SUBSTRING",
    "TO_CHAR",
    "TO_DATE",
    "TO_TIMESTAMP",
};
constexpr std::array<std::string_view, 17> kSqliteFunctions = {
    "DATE",         "DATETIME",    "GROUP_CONCAT", "IFNULL", "INSTR",     "JSON_ARRAY",
    "JSON_EXTRACT", "JSON_OBJECT", "JULIANDAY",    "PRINTF", "RANDOM",    "STRFTIME",
    "SUBSTR",       "TIME",        "TOTAL",        "TYPEOF", "UNIXEPOCH",
};
// Spelled in the case ClickHouse uses, since names such as toDate and groupArray are
// case-sensitive there.
constexpr std::array<std::string_view, 26> kClickHouseFunctions = {
    "any",        "argMax",         "argMin",        "arrayJoin",
    "countIf",    "formatDateTime", "groupArray",    "has",
    "ifNull",     "length",         "lower",         "multiIf",
    "now",        "quantile",       "sumIf",         "toDate",
    "toDateTime", "toStartOfDay",   "toStartOfHour", "toStartOfMonth",
    "toString",   "toUInt64",       "today",         "uniq",
    "uniqExact",  "upper",
};
constexpr std::array<std::string_view, 14> kSqlServerFunctions = {
    "CHARINDEX",  "CONVERT",     "DATEADD",  "DATEDIFF",    "GETDATE",
    "IIF",        "ISNULL",      "LEN",      "NEWID",       "SCOPE_IDENTITY",
    "STRING_AGG", "SYSDATETIME", "TRY_CAST", "TRY_CONVERT",
};
constexpr std::array<std::string_view, 142> kDuckDbFunctions = {
    "AGE",
    "ANY_VALUE",
    "APPROX_COUNT_DISTINCT",
    "ARG_MAX",
    "ARG_MIN",
    "ARRAY_AGG",
    "ARRAY_CONTAINS",
    "ARRAY_LENGTH",
    "ARRAY_SLICE",
    "ASCII",
    "BOOL_AND",
    "BOOL_OR",
    "CARDINALITY",
    "CEILING",
    "CHR",
    "CONCAT",
    "CONCAT_WS",
    "CONTAINS",
    "COUNT_IF",
    "CUME_DIST",
    "CURRENT_DATE",
    "DATEDIFF",
    "DATEPART",
    "DATETRUNC",
    "DATE_DIFF",
    "DATE_PART",
    "DATE_SUB",
    "DATE_TRUNC",
    "DAY",
    "DAYNAME",
    "DAYOFWEEK",
    "DAYOFYEAR",
    "ENDS_WITH",
    "EPOCH",
    "EPOCH_MS",
    "EXP",
    "FIRST",
    "FIRST_VALUE",
    "FLATTEN",
    "FORMAT",
    "GENERATE_SERIES",
    "GEN_RANDOM_UUID",
    "GREATEST",
    "HOUR",
    "INSTR",
    "ISODOW",
    "JSON_ARRAY",
    "JSON_ARRAY_LENGTH",
    "JSON_EXTRACT",
    "JSON_EXTRACT_STRING",
    "JSON_KEYS",
    "JSON_OBJECT",
    "JSON_TYPE",
    "JSON_VALID",
    "LAST",
    "LAST_DAY",
    "LAST_VALUE",
    "LEAST",
    "LEFT",
    "LEN",
    "LIST",
    "LIST_AGGREGATE",
    "LIST_CONCAT",
    "LIST_CONTAINS",
    "LIST_DISTINCT",
    "LIST_EXTRACT",
    "LIST_FILTER",
    "LIST_REDUCE",
    "LIST_SORT",
    "LIST_TRANSFORM",
    "LIST_UNIQUE",
    "LIST_VALUE",
    "LN",
    "LOG",
    "LOG10",
    "LPAD",
    "LTRIM",
    "MAKE_DATE",
    "MAKE_TIME",
    "MAKE_TIMESTAMP",
    "MAP",
    "MAP_EXTRACT",
    "MAP_KEYS",
    "MAP_VALUES",
    "MAX_BY",
    "MD5",
    "MEDIAN",
    "MINUTE",
    "MIN_BY",
    "MOD",
    "MONTH",
    "MONTHNAME",
    "NOW",
    "NTH_VALUE",
    "NTILE",
    "PERCENT_RANK",
    "POW",
    "POWER",
    "PRINTF",
    "QUARTER",
    "RANDOM",
    "READ_CSV",
    "READ_CSV_AUTO",
    "READ_JSON",
    "READ_JSON_AUTO",
    "READ_PARQUET",
    "REGEXP_EXTRACT",
    "REGEXP_EXTRACT_ALL",
    "REGEXP_FULL_MATCH",
    "REGEXP_MATCHES",
    "REGEXP_REPLACE",
    "REPEAT",
    "REVERSE",
    "RIGHT",
    "RPAD",
    "RTRIM",
    "SECOND",
    "SIGN",
    "SQRT",
    "STARTS_WITH",
    "STRFTIME",
    "STRING_AGG",
    "STRING_SPLIT",
    "STRPOS",
    "STRPTIME",
    "STRUCT_EXTRACT",
    "STRUCT_KEYS",
    "STRUCT_PACK",
    "SUBSTRING",
    "TIME_BUCKET",
    "TODAY",
    "TO_JSON",
    "TO_TIMESTAMP",
    "TRANSLATE",
    "TRUNC",
    "TRY_STRPTIME",
    "TYPEOF",
    "UNNEST",
    "UUID",
    "WEEK",
    "WEEKOFYEAR",
    "YEAR",
};

// Has no case for MySQL, because functions_for_dialect() returns that list before it gets here.
std::span<const std::string_view> dialect_functions(SqlDialect dialect) {
    switch (dialect) {
        case driver::kDialectPostgres:
            return kPostgresFunctions;
        case driver::kDialectSqlite:
            return kSqliteFunctions;
        case driver::kDialectDuckDb:
            return kDuckDbFunctions;
        case driver::kDialectClickHouse:
            return kClickHouseFunctions;
        case driver::kDialectSqlServer:
            return kSqlServerFunctions;
        default:
            return {};
    }
}

// Tests ASCII ranges instead of using std::isalpha, which depends on the locale and is undefined
// for negative char values. Bytes of multi-byte characters fall outside both ranges.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Matches in any ASCII case and against the whole common list, including the words in kMySqlOnly.
bool is_common_keyword(std::string_view word) {
    // The limit matches the buffer below and keeps the loop within it. The longest entry,
    // AUTO_INCREMENT, has 14 characters, so no keyword is lost; a longer keyword than 32 would
    // need both numbers raised.
    if (word.empty() || word.size() > 32) return false;
    char buffer[32];
    for (std::size_t i = 0; i < word.size(); ++i) buffer[i] = lib::ascii_upper(word[i]);
    // Depends on kCommonKeywords being in byte order. A misplaced entry would make the search miss
    // words without any error.
    return std::binary_search(kCommonKeywords.begin(), kCommonKeywords.end(),
                              std::string_view(buffer, word.size()));
}

// Compares exact bytes, so the word has to be in upper case as in the lists. It only tells whether
// a common word is offered; it does not check that the word is a keyword at all.
bool is_common_keyword_allowed(SqlDialect dialect, std::string_view word) {
    if (dialect == driver::kDialectMySql) return true;
    return std::find(kMySqlOnly.begin(), kMySqlOnly.end(), word) == kMySqlOnly.end();
}

// For PostgreSQL 11 of the 98 common words drop out and 13 are added, which makes 100. The views
// refer to string literals and remain valid after the vector is gone.
std::vector<std::string_view> keywords_for_dialect(SqlDialect dialect) {
    std::vector<std::string_view> out;
    // 40 covers the largest dialect list, DuckDB's 39 words, so the vector does not reallocate.
    out.reserve(kCommonKeywords.size() + 40);
    for (auto word : kCommonKeywords)
        if (is_common_keyword_allowed(dialect, word)) out.push_back(word);
    for (auto word : dialect_words(dialect)) out.push_back(word);
    return out;
}

// Common names come first, then the dialect's: 20 and 23 make 43 for PostgreSQL. A dialect without
// a list of its own gets the common 20.
std::vector<std::string_view> functions_for_dialect(SqlDialect dialect) {
    if (dialect == driver::kDialectMySql) return {kMySqlFunctions.begin(), kMySqlFunctions.end()};
    std::vector<std::string_view> out(kCommonFunctions.begin(), kCommonFunctions.end());
    for (auto name : dialect_functions(dialect)) out.push_back(name);
    return out;
}

// Returns the name bare only if every check passes, otherwise as quote_ident() writes it. The
// checks run from the characters to the reserved words. For example, user is quoted on PostgreSQL,
// whose list has USER, and stays bare on SQLite, while order is quoted everywhere through the
// common list.
std::string quote_if_needed(SqlDialect dialect, std::string_view name) {
    auto quoted = [&] { return sql::quote_ident(dialect, name); };
    // Handled first because front() on an empty view is undefined.
    if (name.empty()) return quoted();
    const char first = name.front();
    // A leading digit, as in 2024_sales, needs quotes although digits are accepted further on. A
    // leading $ passes here and is judged by dialect below.
    if (!is_ascii_letter(first) && first != '_' && first != '$') return quoted();
    bool upper = false;
    bool dollar = false;
    for (char c : name) {
        // Anything else, including spaces, dots and all non-ASCII bytes, forces quotes at once.
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '$' && c != '_') return quoted();
        upper = upper || (c >= 'A' && c <= 'Z');
        dollar = dollar || c == '$';
    }
    // PostgreSQL folds unquoted names to lower case, so a bare Orders would look for orders.
    if (dialect == driver::kDialectPostgres && upper) return quoted();
    // Only MySQL keeps a name like a$b bare; the other dialects get it quoted.
    if (dialect != driver::kDialectMySql && dollar) return quoted();
    // Ignores is_common_keyword_allowed(), so a column named engine is quoted on PostgreSQL too,
    // where ENGINE is not offered. Extra quotes leave the name valid, while a missing pair could
    // break the statement.
    if (is_common_keyword(name)) return quoted();
    // Compares without regard to case, since the lists are in upper case and names mostly are not.
    for (auto word : dialect_words(dialect))
        if (lib::ascii_iequal(word, name)) return quoted();
    return std::string(name);
}

}  // namespace velmo::db::sql::completion
