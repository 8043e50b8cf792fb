#include "db/sql/object_definition_scripts.h"

#include <limits>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql_split/unicode_white_space.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {

using sql_split::white_space_length_at;
using sql_split::white_space_length_before;
namespace {

driver::DbError unsupported(std::uint8_t dialect, std::string_view what) {
    return driver::DbError::unsupported(std::string(driver::dialect_display_name(dialect)) +
                                        " does not support " + std::string(what));
}

SqlResult mysql_only(std::uint8_t dialect, std::string_view what, std::string sql) {
    if (dialect != driver::kDialectMySql) return std::unexpected(unsupported(dialect, what));
    return driver::SqlWithParams{std::move(sql), {}};
}

std::string optionally_qualified(std::optional<std::string_view> database, std::string_view name) {
    return database ? qualified_name(driver::kDialectMySql, *database, name)
                    : quote_ident(driver::kDialectMySql, name);
}

std::string_view routine_keyword(driver::RoutineKind kind) {
    return kind == driver::RoutineKind::Procedure ? "PROCEDURE" : "FUNCTION";
}

bool starts_with_word(std::string_view text, std::size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lib::ascii_lower(text[pos + i]) != word[i]) return false;
    return true;
}

// CREATE FUNCTION / PROCEDURE becomes CREATE OR REPLACE; anything else (already OR REPLACE, a
// leading comment, another object) is used as it stands.
std::string postgres_create_or_replace(std::string_view definition) {
    std::size_t pos = 0;
    while (std::size_t n = white_space_length_at(definition, pos)) pos += n;
    if (!starts_with_word(definition, pos, "create")) return std::string(definition);
    std::size_t after = pos + 6;
    std::size_t gap = white_space_length_at(definition, after);
    if (gap == 0) return std::string(definition);
    after += gap;
    while (std::size_t n = white_space_length_at(definition, after)) after += n;
    for (std::string_view word : {std::string_view("function"), std::string_view("procedure")}) {
        if (starts_with_word(definition, after, word) &&
            white_space_length_at(definition, after + word.size()) > 0) {
            return std::string(definition.substr(0, pos)) + "CREATE OR REPLACE " +
                   std::string(definition.substr(after));
        }
    }
    return std::string(definition);
}

bool is_tsql_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// SQL Server's CREATE becomes CREATE OR ALTER, after leading white space and comments.
std::string sqlserver_create_or_alter(std::string_view definition) {
    std::size_t pos = 0;
    while (pos < definition.size()) {
        if (is_tsql_space(definition[pos])) {
            ++pos;
        } else if (definition.substr(pos, 2) == "--") {
            const std::size_t lf = definition.find('\n', pos);
            pos = lf == std::string_view::npos ? definition.size() : lf;
        } else if (definition.substr(pos, 2) == "/*") {
            std::size_t depth = 0;
            while (pos < definition.size()) {
                if (definition.substr(pos, 2) == "/*") {
                    ++depth;
                    pos += 2;
                } else if (definition.substr(pos, 2) == "*/") {
                    pos += 2;
                    if (--depth == 0) break;
                } else {
                    ++pos;
                }
            }
        } else {
            break;
        }
    }
    if (!starts_with_word(definition, pos, "create") || pos + 6 >= definition.size() ||
        !is_tsql_space(definition[pos + 6]))
        return std::string(definition);
    std::size_t next = pos + 6;
    while (next < definition.size() && is_tsql_space(definition[next])) ++next;
    if (starts_with_word(definition, next, "or") && next + 2 < definition.size() &&
        is_tsql_space(definition[next + 2]))
        return std::string(definition);
    return std::string(definition.substr(0, pos)) + "CREATE OR ALTER" +
           std::string(definition.substr(pos + 6));
}

}  // namespace

SqlResult show_create_view_statement(std::uint8_t dialect, std::string_view view) {
    return mysql_only(dialect, "SHOW CREATE VIEW",
                      "SHOW CREATE VIEW " + quote_ident(driver::kDialectMySql, view));
}

SqlResult show_create_event_statement(std::uint8_t dialect, std::string_view event) {
    return mysql_only(dialect, "SHOW CREATE EVENT",
                      "SHOW CREATE EVENT " + quote_ident(driver::kDialectMySql, event));
}

SqlResult show_create_sequence_statement(std::uint8_t dialect, std::string_view schema,
                                         std::string_view sequence) {
    return mysql_only(
        dialect, "SHOW CREATE SEQUENCE",
        "SHOW CREATE SEQUENCE " + qualified_name(driver::kDialectMySql, schema, sequence));
}

SqlResult show_create_routine_statement(std::uint8_t dialect,
                                        std::optional<std::string_view> database,
                                        std::string_view routine, driver::RoutineKind kind) {
    return mysql_only(dialect, "SHOW CREATE FUNCTION / PROCEDURE",
                      "SHOW CREATE " + std::string(routine_keyword(kind)) + " " +
                          optionally_qualified(database, routine));
}

SqlResult sequence_status_statement(std::uint8_t dialect, std::string_view schema,
                                    std::string_view sequence) {
    return mysql_only(dialect, "sequence status",
                      "SELECT next_not_cached_value FROM " +
                          qualified_name(driver::kDialectMySql, schema, sequence));
}

std::string mariadb_setval_statement(std::optional<std::string_view> database,
                                     std::string_view sequence, std::int64_t next_value) {
    return "SELECT SETVAL(" + optionally_qualified(database, sequence) + ", " +
           std::to_string(next_value) + ", 0);";
}

std::string tidb_setval_statement(std::optional<std::string_view> database,
                                  std::string_view sequence, std::int64_t next_value) {
    // TiDB's SETVAL names the last value handed out; the smallest value cannot go lower.
    const std::int64_t last =
        next_value == std::numeric_limits<std::int64_t>::min() ? next_value : next_value - 1;
    return "SELECT SETVAL(" + optionally_qualified(database, sequence) + ", " +
           std::to_string(last) + ");";
}

std::string mysql_event_script(std::string_view schema, std::string_view event,
                               std::string_view definition) {
    return "DROP EVENT IF EXISTS " + qualified_name(driver::kDialectMySql, schema, event) +
           ";\n\nDELIMITER ;;\n" + trim_statement_end(definition) + ";;\nDELIMITER ;\n";
}

std::expected<std::string, driver::DbError> mysql_create_trigger_statement(
    std::uint8_t dialect, std::string_view table, const driver::TriggerInfo& trigger) {
    if (dialect != driver::kDialectMySql)
        return std::unexpected(unsupported(dialect, "rebuilding triggers in this format"));
    return "CREATE TRIGGER " + quote_ident(driver::kDialectMySql, trigger.name) + " " +
           trigger.timing + " " + trigger.events + " ON " +
           quote_ident(driver::kDialectMySql, table) + " FOR EACH ROW " + trigger.definition;
}

std::expected<std::string, driver::DbError> routine_edit_script(std::uint8_t dialect,
                                                                std::string_view schema,
                                                                const driver::RoutineInfo& routine,
                                                                std::string_view definition) {
    const std::string body = trim_statement_end(definition);
    switch (dialect) {
        case driver::kDialectMySql:
            return "DROP " + std::string(routine_keyword(routine.kind)) + " IF EXISTS " +
                   qualified_name(driver::kDialectMySql, schema, routine.name) +
                   ";\n\nDELIMITER ;;\n" + body + ";;\nDELIMITER ;\n";
        case driver::kDialectClickHouse:
            // ClickHouse only has functions, whatever kind the routine was listed as.
            return "DROP FUNCTION IF EXISTS " +
                   quote_ident(driver::kDialectClickHouse, routine.name) + ";\n\n" + body + ";\n";
        case driver::kDialectSqlServer:
            return sqlserver_create_or_alter(body) + "\nGO\n";
        case driver::kDialectSqlite:
        case driver::kDialectDuckDb:
            return std::unexpected(unsupported(dialect, "stored procedures / functions"));
        default:
            return postgres_create_or_replace(body) + ";\n";
    }
}

std::string trim_statement_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        if (text[end - 1] == ';') {
            --end;
        } else if (std::size_t n = white_space_length_before(text, end)) {
            end -= n;
        } else {
            break;
        }
    }
    return std::string(text.substr(0, end));
}

}  // namespace velmo::db::sql
