#pragma once

// The statement texts the ClickHouse driver writes. Every value (names of databases and tables
// in catalogue reads, filter values) travels as a server-side parameter {pN:Type}; only a raw
// condition typed into the filter bar enters the text as written.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/clickhouse/result_reader.h"
#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/grid_query.h"

namespace velmo::db::clickhouse {

// The bound parameters of one statement: (value text, type), numbered from 1 in order.
struct BoundParams {
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;  // ("pN", text)
    // The indexes in `pairs` of the composite values a server before query parameters reads
    // from their quoted text rather than as literals.
    std::vector<std::size_t> read_from_text = {};

    // Appends the value and answers its placeholder "{pN:Type}".
    std::string bind(const driver::CellValue& value, std::string_view type);
    // The same, for a value the server must read as exactly `type`: before query parameters a
    // composite literal has a type of its own ([] is an Array(Nothing)), its quoted text none.
    std::string bind_exact(const driver::CellValue& value, std::string_view type) {
        read_from_text.push_back(pairs.size());
        return bind(value, type);
    }
    std::string bind_text(std::string_view text) {
        return bind(driver::CellValue::from_text(text), "String");
    }
};

struct Statement {
    std::string sql;
    BoundParams params;
    // A column the INSERT names and its data leaves out takes its DEFAULT expression, whatever
    // the user's settings say (a URL setting: not every server reads SETTINGS in an INSERT).
    bool defaults_for_omitted_fields = false;
};

// The statement with each placeholder replaced by its value as a literal, for servers older than
// query parameters (before 20.1): CAST('text' AS Type), composite values as written, NULL, a
// float as its bytes. Not `legacy`: the same text for the log of a statement bound for a newer
// server, a float as the cast of its text.
std::string inline_params(const Statement& statement, bool legacy = true);
// The text the statement log and the commit preview show: its parameters inlined, and the
// setting it is sent with written into it, so that it runs the same from a query tab.
std::string shown_statement_text(const Statement& statement, bool legacy);

bool is_composite_type(std::string_view type);
// False for the types whose values cannot find a row by equality: floats, JSON and composites.
bool is_identifying_type(std::string_view type);

// "nan", "inf", "-inf", else the shortest decimal text that reads back as the same number.
std::string float_text(double value);
// Appends the bytes with the TabSeparated escapes (\0 \b \t \n \f \r \\, and \' with `quote`).
void escape_tsv_into(std::string_view bytes, std::string& out, bool quote = false);
// Appends one TabSeparated line of an import: \N for NULL, composite texts as they stand, other
// values escaped; ended by a line feed.
void tsv_row_line(std::span<const driver::CellValue> cells, std::span<const std::string> types,
                  std::string& out);

// The text a parameter value travels as: \N for NULL, composite values as they are, other texts
// with TabSeparated escapes.
std::optional<std::string> param_value_text(const driver::CellValue& value, std::string_view type);

// A value as text: the text itself for the text-carrying kinds, else its display form.
std::string value_text(const driver::CellValue& value);

// Answered once the statement has stopped; the query id is bound as p1.
inline constexpr std::string_view kKillQueryStatement =
    "KILL QUERY WHERE query_id = {p1:String} SYNC";
// The same with the id as a literal, for servers before 20.1, which take no query parameters.
std::string literal_kill_query_statement(std::string_view query_id);

std::string quote_name(std::string_view name);
std::string qualified_name(std::string_view database, std::string_view table);

// Column name to its type, as the server reports it.
using ColumnTypes = std::map<std::string, std::string, std::less<>>;

std::expected<std::string, driver::DbError> filter_condition(const driver::FilterCondition& c,
                                                             const ColumnTypes& types,
                                                             BoundParams& params);
std::expected<std::string, driver::DbError> where_clause(
    const std::vector<driver::FilterCondition>& conditions, const ColumnTypes& types,
    BoundParams& params);

// Rows in a stable order: the user's sort, else the table's sorting key (or primary key), since
// ClickHouse keeps no order of its own and pages without one repeat and skip rows.
std::expected<Statement, driver::DbError> page_rows_statement(
    std::string_view database, std::string_view table, const driver::GridQuery& query,
    const ColumnTypes& types, std::string_view order_key, std::uint64_t limit,
    std::uint64_t offset);
std::expected<Statement, driver::DbError> stream_rows_statement(std::string_view database,
                                                                std::string_view table,
                                                                const driver::GridQuery& query,
                                                                const ColumnTypes& types,
                                                                std::string_view order_key);
std::expected<Statement, driver::DbError> count_statement(
    std::string_view database, std::string_view table,
    const std::vector<driver::FilterCondition>& conditions, const ColumnTypes& types);

// `legacy`: a server before 20.1, whose system.tables has no row counts, sizes or comments; the
// counts come from the table's parts.
Statement table_meta_statement(std::string_view database, std::string_view table,
                               bool legacy = false);
// One row whose count is 1 when the server knows the setting of this name, 0 when it does not.
Statement setting_known_statement(std::string_view name);
// `legacy`: no position column; such servers list columns in table order.
Statement columns_statement(std::string_view database, std::string_view table, bool legacy = false);
Statement tables_statement(std::string_view database);
// Tables only (views and dictionaries have no size); `legacy`: the counts come from their parts.
Statement table_sizes_statement(std::string_view database, bool legacy = false);
Statement dictionaries_statement(std::string_view database);
// One row where the server creates LowCardinality columns only with the setting below on.
inline constexpr std::string_view kLowCardinalityOffStatement =
    "SELECT 1 FROM system.settings WHERE name = 'allow_experimental_low_cardinality_type' AND "
    "value = '0'";
inline constexpr std::string_view kLowCardinalityOnStatement =
    "SET allow_experimental_low_cardinality_type = 1";
// Which of the columns telling where a table's rows live (has_own_data, target_table) the
// server's system.tables has: one row per column it has.
inline constexpr std::string_view kRowsColumnsStatement =
    "SELECT name FROM system.columns WHERE database = 'system' AND table = 'tables' AND name IN "
    "('has_own_data', 'target_table')";
// Every table of the database, inner tables of materialized views too: name, engine,
// engine_full, has_own_data (NULL without `own_data`) and target_table ('' without `target`).
Statement backup_tables_statement(std::string_view database, bool own_data, bool target);
Statement skip_indexes_statement(std::string_view database, std::string_view table);
// User-defined functions are global: no database to bind.
inline constexpr std::string_view kFunctionsStatement =
    "SELECT name, create_query FROM system.functions WHERE origin = 'SQLUserDefined' ORDER BY name";
inline constexpr std::string_view kDatabasesStatement =
    "SELECT name FROM system.databases ORDER BY name";

// True for the engines whose tables are views.
bool is_view_engine(std::string_view engine);

}  // namespace velmo::db::clickhouse
