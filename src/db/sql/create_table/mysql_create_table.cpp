/*
 * Joins the MySQL clauses into one CREATE TABLE statement. Columns come first, then indexes, then
 * foreign keys, all inside the parentheses, and the table options follow outside. The first clause
 * that fails ends the work with its error. The parameter list stays empty because values are
 * already written into the text.
 */
#include "db/sql/create_table/mysql_create_table.h"

#include "db/driver/sql_dialect.h"
#include "db/sql/create_table/mysql_clauses.h"
#include "db/sql/quoting.h"

namespace velmo::db::sql::create_table_form {

std::expected<driver::SqlWithParams, driver::DbError> mysql_create_table_sql(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    MySqlEscapes escapes) {
    std::string items;
    // Puts the separator before every item but the first, so empty index or key lists leave no
    // stray comma.
    const auto add = [&items](const std::string& item) {
        if (!items.empty()) items += ",\n  ";
        items += item;
    };
    for (const auto& column : columns) {
        auto text = mysql_column_definition(column, escapes);
        if (!text) return std::unexpected(text.error());
        add(*text);
    }
    for (const auto& index : indexes) {
        auto text = mysql_index_clause(index, escapes);
        if (!text) return std::unexpected(text.error());
        add(*text);
    }
    for (const auto& key : foreign_keys) {
        auto text = mysql_foreign_key_clause(key);
        if (!text) return std::unexpected(text.error());
        add(*text);
    }
    auto option_texts = mysql_table_options_clause(options, escapes);
    if (!option_texts) return std::unexpected(option_texts.error());
    std::string sql = "CREATE TABLE " + qualified_name(driver::kDialectMySql, schema, table) +
                      " (\n  " + items + "\n)";
    // Options are set apart by blanks; with none, the statement ends at the closing parenthesis.
    for (const auto& option : *option_texts) sql += " " + option;
    return driver::SqlWithParams{std::move(sql), {}};
}

}  // namespace velmo::db::sql::create_table_form
