/*
 * Builds what is sent to get a plan, and judges whether a statement may be run for its actual
 * plan. Most forms put a prefix before the statement; the two SQL Server forms switch a session
 * setting on and off around it, so their three texts must go in order over the same session. The
 * builders do not look at the statement: a caller that wants an analyze run has to ask
 * is_read_only_select itself.
 */
#include "db/explain/explain_statement.h"

#include <algorithm>

#include "db/sql_split/classifier.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/read_only_check.h"
#include "lib/ascii_case.h"

namespace velmo::db::explain {

namespace {

// MysqlJson, SqliteQueryPlan and ClickhouseJson ignore `analyze` and give their estimating prefix
// either way; has_analyze_form names the same three, so change both together.
std::string_view prefix(ExplainFormat format, bool analyze) {
    switch (format) {
        case ExplainFormat::MysqlTree:
            return analyze ? "EXPLAIN ANALYZE " : "EXPLAIN FORMAT=TREE ";
        case ExplainFormat::MysqlJson:
            return "EXPLAIN FORMAT=JSON ";
        case ExplainFormat::MariadbJson:
            return analyze ? "ANALYZE FORMAT=JSON " : "EXPLAIN FORMAT=JSON ";
        case ExplainFormat::PostgresJson:
        case ExplainFormat::DuckdbJson:
            return analyze ? "EXPLAIN (ANALYZE, FORMAT JSON) " : "EXPLAIN (FORMAT JSON) ";
        case ExplainFormat::SqliteQueryPlan:
            return "EXPLAIN QUERY PLAN ";
        case ExplainFormat::ClickhouseJson:
            return "EXPLAIN json = 1, indexes = 1 ";
        case ExplainFormat::TidbJson:
            return analyze ? "EXPLAIN ANALYZE FORMAT='tidb_json' " : "EXPLAIN FORMAT='tidb_json' ";
        case ExplainFormat::CockroachText:
            return analyze ? "EXPLAIN ANALYZE " : "EXPLAIN ";
        case ExplainFormat::SqlServerShowplan:
        case ExplainFormat::SqlServerProfile:
            break;
    }
    return {};
}

}  // namespace

std::string explain_statement(ExplainFormat format, std::string_view statement, bool analyze) {
    const std::string_view head = prefix(format, analyze);
    // An empty prefix marks a form that has no single statement; returning the bare statement here
    // would make the caller run it.
    if (head.empty()) return {};
    std::string out(head);
    out += statement;
    return out;
}

std::vector<std::string> explain_statements(ExplainFormat format, std::string_view statement,
                                            bool analyze) {
    // `analyze` plays no part for the SQL Server forms, the form itself decides: under
    // SHOWPLAN_ALL the server returns the plan without running the statement, under STATISTICS
    // PROFILE it runs it. The last text matters because the setting otherwise stays on for later
    // statements of the session.
    if (format == ExplainFormat::SqlServerShowplan)
        return {"SET SHOWPLAN_ALL ON", std::string(statement), "SET SHOWPLAN_ALL OFF"};
    if (format == ExplainFormat::SqlServerProfile)
        return {"SET STATISTICS PROFILE ON", std::string(statement), "SET STATISTICS PROFILE OFF"};
    return {explain_statement(format, statement, analyze)};
}

std::size_t explained_index(ExplainFormat format) {
    // SQL Server's plans come from the statement between the setting's ON and OFF.
    return format == ExplainFormat::SqlServerShowplan || format == ExplainFormat::SqlServerProfile
               ? 1
               : 0;
}

// SqlServerShowplan counts as having one, although its actual plan is fetched under
// SqlServerProfile.
bool has_analyze_form(ExplainFormat format) {
    return format != ExplainFormat::MysqlJson && format != ExplainFormat::SqliteQueryPlan &&
           format != ExplainFormat::ClickhouseJson;
}

namespace {

// Analyze really runs the statement, so whatever the read check finds able to write or lock
// refuses it; file readers and SETTINGS limit only what AI tools may do, not what a user may run,
// and a call that only takes a transaction id, which AI reads refuse, writes nothing either.
bool runs_without_change(std::uint8_t dialect, std::string_view statement) {
    const auto checked =
        sql_split::check_read_only_query(dialect, statement, {}, sql_split::Reach::Change);
    if (checked) return true;
    using Kind = sql_split::ReadOnlyViolation::Kind;
    // Two kinds of violation are let through; any other refuses the statement.
    const Kind kind = checked.error().kind;
    return kind == Kind::ExternalAccess || kind == Kind::SettingsNotAllowed;
}

}  // namespace

// Three tests, each able to refuse: the statement's class, the read-only check, and the words
// themselves, which must start with SELECT or WITH.
bool is_read_only_select(std::uint8_t dialect, std::string_view statement) {
    if (sql_split::classify_statement(dialect, statement) != sql_split::StatementClass::Read)
        return false;
    if (!runs_without_change(dialect, statement)) return false;
    std::vector<std::string> words;
    for (const auto& word : sql_split::words_with_depth(dialect, statement)) {
        const std::string_view text = word.text;
        // An empty word becomes 0 and fails the letter test, so front() is not called on it.
        const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text.front());
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_'))
            continue;
        std::string upper;
        // Keeps the leading run of letters, digits and underscores in upper case, so a word like
        // "select(" compares as SELECT.
        for (const char c : text) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && !(c >= '0' && c <= '9') && c != '_') break;
            upper += lib::ascii_upper(c);
        }
        words.push_back(std::move(upper));
    }
    if (words.empty()) return false;
    if (words.front() == "SELECT") return true;
    if (words.front() != "WITH") return false;
    // A WITH statement can change data in a later part, as in WITH t AS (DELETE ...) SELECT, so
    // the whole list is searched. Words are compared whole: UPDATED_AT does not match UPDATE.
    return std::ranges::none_of(words, [](const std::string& word) {
        return word == "MERGE" || word == "INSERT" || word == "UPDATE" || word == "DELETE";
    });
}

}  // namespace velmo::db::explain
