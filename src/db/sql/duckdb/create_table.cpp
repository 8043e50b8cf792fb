/*
 * Builds the statement list that creates a DuckDB table. Options, foreign keys and index comments
 * are checked first, then a copy of the columns is rewritten and handed to the shared builder.
 * Sequences come before the builder's statements because column defaults refer to them. The first
 * refusal ends the call with an error and no statements.
 */
#include <fmt/format.h>

#include <algorithm>

#include "db/sql/create_table/postgres_create_table.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/duckdb/structure_plan.h"

namespace velmo::db::sql::duckdb {

// Refuses what DuckDB tables cannot carry, turns auto-increment columns into sequences with a
// nextval default, and leaves the rest to the PostgreSQL-dialect builder.
std::expected<std::vector<driver::SqlWithParams>, driver::DbError> create_table_statements(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes, const std::vector<driver::ForeignKeyDef>& keys,
    const driver::TableOptions& options) {
    using driver::DbError;
    const auto refuse = [](std::string_view text) {
        return std::unexpected(DbError::unsupported(std::string(text)));
    };
    // The table comment is absent from this test, so it travels on to the builder inside the
    // options.
    if (options.auto_increment || options.engine || options.charset || options.collation ||
        options.order_by || options.partition_by || options.primary_key || options.sample_by ||
        options.ttl || options.settings)
        return refuse("DuckDB tables only support a table comment as an option");
    for (const auto& key : keys) {
        if (!create_table_form::fk_action_is_no_action(key.on_delete) ||
            !create_table_form::fk_action_is_no_action(key.on_update))
            return refuse("DuckDB foreign keys only support NO ACTION / RESTRICT");
        // An exact comparison, letter case included; an empty referenced schema passes only when
        // the table's schema is empty too.
        if (key.referenced_schema != schema)
            return refuse("DuckDB foreign keys must reference a table in the same schema");
    }
    for (const auto& index : indexes)
        if ((index.kind == driver::IndexKind::Primary || index.kind == driver::IndexKind::Unique) &&
            !index.comment.empty())
            return refuse("DuckDB cannot comment on primary key or unique constraints");

    std::vector<driver::SqlWithParams> statements;
    // The caller's list is const, and auto-increment columns need their flag and default changed.
    std::vector<driver::ColumnDef> adjusted = columns;
    for (driver::ColumnDef& column : adjusted) {
        if (column.on_update || column.invisible)
            return std::unexpected(DbError::invalid_data(fmt::format(
                "Column '{}': DuckDB does not support ON UPDATE or INVISIBLE", column.name)));
        if (!column.auto_increment) continue;
        // nextval reads its argument as a name of its own and cannot take a doubled quote back,
        // so the sequence's name leaves double quotes out.
        std::string sequence = std::string(table) + "_" + column.name + "_seq";
        std::replace(sequence.begin(), sequence.end(), '"', '_');
        // Table orders with column id gives orders_id_seq in the table's schema. With IF NOT
        // EXISTS, a sequence already there under that name is kept and used at its current
        // position.
        statements.push_back(
            {"CREATE SEQUENCE IF NOT EXISTS " + qualified_name(schema, sequence), {}});
        // The nextval default now does the numbering and replaces any default the column carried,
        // so the builder must not see the flag as well.
        column.auto_increment = false;
        column.default_value = driver::DefaultValue::expression(nextval_default(schema, sequence));
    }
    auto table_statements = create_table_form::postgres_create_table_sql(
        schema, table, adjusted, indexes, keys, options, driver::kDefaultCapabilities);
    if (!table_statements) return std::unexpected(table_statements.error());
    for (auto& statement : *table_statements) statements.push_back(std::move(statement));
    return statements;
}

}  // namespace velmo::db::sql::duckdb
