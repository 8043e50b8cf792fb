/*
 * Turns a table draft into the list of statements that create it, with the builder chosen by
 * dialect. Both entry points meet in build(): the draft one first checks the table name and column
 * count, the import one first derives columns, indexes and options through
 * import_table_definition. A builder's error goes back to the caller in place of a list.
 * ClickHouse leaves the shared path: a draft for it is refused, while an import calls its builder
 * directly.
 */
#include "db/sql/create_table/dispatch/create_table_statements.h"

#include "db/driver/sql_dialect.h"
#include "db/sql/create_table/clickhouse_create_table.h"
#include "db/sql/create_table/mysql_create_table.h"
#include "db/sql/create_table/postgres_create_table.h"
#include "db/sql/duckdb/structure_plan.h"
#include "db/sql/sqlite_create_table.h"
#include "db/sql/sqlserver_structure_plan.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DbError;
using Statements = std::vector<driver::SqlWithParams>;

// Leaves the tests for a blank table name and an empty column list to its callers. Only the MySQL
// builder reads the escape mode and only the PostgreSQL one the capabilities.
std::expected<Statements, DbError> build(std::uint8_t dialect,
                                         const driver::DriverCapabilities& capabilities,
                                         std::string_view schema, std::string_view table,
                                         const std::vector<driver::ColumnDef>& columns,
                                         const std::vector<driver::IndexDef>& indexes,
                                         const std::vector<driver::ForeignKeyDef>& foreign_keys,
                                         const driver::TableOptions& options,
                                         MySqlEscapes escapes) {
    switch (dialect) {
        case driver::kDialectMySql: {
            // The MySQL builder puts indexes and foreign keys inside the one statement, so its
            // result is wrapped as a list of one.
            auto statement = mysql_create_table_sql(schema, table, columns, indexes, foreign_keys,
                                                    options, escapes);
            if (!statement) return std::unexpected(statement.error());
            return Statements{std::move(*statement)};
        }
        case driver::kDialectPostgres:
            return postgres_create_table_sql(schema, table, columns, indexes, foreign_keys, options,
                                             capabilities);
        case driver::kDialectSqlite:
            return create_table_statement(schema, table, columns, indexes, foreign_keys, options);
        case driver::kDialectDuckDb:
            return duckdb::create_table_statements(schema, table, columns, indexes, foreign_keys,
                                                   options);
        case driver::kDialectClickHouse:
            // Only drafts get here, because import_table_statements handles ClickHouse before it
            // calls build().
            return std::unexpected(DbError::unsupported(
                "ClickHouse does not support creating tables from column definitions"));
        case driver::kDialectSqlServer: {
            auto texts = sqlserver::create_table_from_drafts(schema, table, columns, indexes,
                                                             foreign_keys, options);
            if (!texts) return std::unexpected(std::move(texts.error()));
            Statements out;
            // The builder gives plain texts; each becomes a statement with no parameters, in the
            // same order.
            for (auto& text : *texts) out.push_back({std::move(text), {}});
            return out;
        }
        default:
            return std::unexpected(DbError::unsupported(
                "Creating a table from column definitions is not available for this database yet"));
    }
}

}  // namespace

std::expected<Statements, DbError> create_table_statements(
    std::uint8_t dialect, std::string_view schema, std::string_view table,
    const std::vector<driver::ColumnDef>& columns, const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    MySqlEscapes escapes) {
    // The trimmed copy serves this test only: a name of blanks is refused, and any other goes on
    // to the builder as it was given.
    if (sql_split::trim_white_space(table).empty())
        return std::unexpected(DbError::invalid_data("Table name cannot be empty"));
    if (columns.empty())
        return std::unexpected(DbError::invalid_data("New table requires at least one column"));
    // This entry point takes no capabilities, so the PostgreSQL builder works from the defaults
    // here, unlike on the import path.
    return build(dialect, driver::kDefaultCapabilities, schema, table, columns, indexes,
                 foreign_keys, options, escapes);
}

std::expected<Statements, DbError> import_table_statements(
    std::uint8_t dialect, const driver::DriverCapabilities& capabilities, std::string_view schema,
    std::string_view table, const std::vector<ImportColumn>& columns,
    const std::vector<std::string>& primary_key) {
    auto definition = import_table_definition(dialect, table, columns, primary_key);
    if (!definition) return std::unexpected(definition.error());
    // Has to come before build(), whose ClickHouse case returns an error. The empty braces mean no
    // skip indexes; the storage options come from the import's definition.
    if (dialect == driver::kDialectClickHouse) {
        auto sql = clickhouse_create_table_sql(schema, table, definition->columns, {},
                                               definition->options);
        if (!sql) return std::unexpected(sql.error());
        return Statements{{std::move(*sql), {}}};
    }
    // An import's table has no defaults or comments: no text that the escape mode reads.
    return build(dialect, capabilities, schema, table, definition->columns, definition->indexes, {},
                 definition->options, MySqlEscapes::Backslash);
}

}  // namespace velmo::db::sql::create_table_form
