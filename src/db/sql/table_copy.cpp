#include "db/sql/table_copy.h"

#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql/sqlserver_text.h"

namespace velmo::db::sql {

std::expected<driver::SqlWithParams, driver::DbError> copy_table_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view source,
    std::string_view new_name) {
    auto name = required_text("New table name", new_name);
    if (!name) return std::unexpected(std::move(name.error()));
    const std::string target = qualified_name(dialect, schema, *name);
    const std::string from = qualified_name(dialect, schema, source);
    switch (dialect) {
        case driver::kDialectMySql:
            return driver::SqlWithParams{"CREATE TABLE " + target + " LIKE " + from, {}};
        case driver::kDialectPostgres:
            return driver::SqlWithParams{
                "CREATE TABLE " + target + " (LIKE " + from + " INCLUDING ALL)", {}};
        case driver::kDialectClickHouse:
            return driver::SqlWithParams{"CREATE TABLE " + target + " AS " + from, {}};
        default:
            return std::unexpected(unsupported_by(dialect, "copying table structure"));
    }
}

driver::SqlWithParams copy_all_rows_statement(driver::SqlDialect dialect, std::string_view schema,
                                              std::string_view source, std::string_view new_name) {
    return {"INSERT INTO " + qualified_name(dialect, schema, new_name) + " SELECT * FROM " +
                qualified_name(dialect, schema, source),
            {}};
}

std::expected<driver::SqlWithParams, driver::DbError> copy_rows_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view source,
    std::string_view new_name, const std::vector<std::string>& columns) {
    if (columns.empty())
        return std::unexpected(driver::DbError::invalid_data("No columns to copy"));
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ", ";
        list += quote_ident(dialect, column);
    }
    return driver::SqlWithParams{"INSERT INTO " + qualified_name(dialect, schema, new_name) + " (" +
                                     list + ") SELECT " + list + " FROM " +
                                     qualified_name(dialect, schema, source),
                                 {}};
}

std::string sqlserver_identity_insert(std::string_view schema, std::string_view table, bool on) {
    return "SET IDENTITY_INSERT " + tsql_qualified_name(schema, table) + (on ? " ON" : " OFF");
}

driver::SqlWithParams sqlserver_identity_insert_wrap(driver::SqlWithParams statement,
                                                     std::string_view schema,
                                                     std::string_view new_table) {
    const std::string on = sqlserver_identity_insert(schema, new_table, true);
    const std::string off = sqlserver_identity_insert(schema, new_table, false);
    statement.sql = on + "; BEGIN TRY " + statement.sql + "; END TRY BEGIN CATCH " + off +
                    "; THROW; END CATCH; " + off + ";";
    return statement;
}

}  // namespace velmo::db::sql
