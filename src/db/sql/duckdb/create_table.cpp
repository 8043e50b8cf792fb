#include <fmt/format.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/duckdb/structure_plan.h"
#include "db/sql/duckdb/table_clauses.h"
#include "db/sql/quoting.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql::duckdb {

namespace {

using driver::DbError;

std::string quote(std::string_view name) {
    return quote_ident(driver::kDialectDuckDb, name);
}

std::expected<std::string, DbError> index_parts(const driver::IndexDef& index) {
    if (index.columns.empty())
        return std::unexpected(
            DbError::invalid_data(fmt::format("Index '{}' requires at least one column", index.name)));
    std::string parts;
    for (const auto& part : index.columns) {
        auto text = index_column_sql(part);
        if (!text) return text;
        parts += (parts.empty() ? "" : ", ") + *text;
    }
    return parts;
}

}  // namespace

std::expected<std::vector<driver::SqlWithParams>, DbError> create_table_statements(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes, const std::vector<driver::ForeignKeyDef>& keys,
    const driver::TableOptions& options) {
    const auto refuse = [](std::string_view text) {
        return std::unexpected(DbError::unsupported(std::string(text)));
    };
    if (options.auto_increment || options.engine || options.charset || options.collation)
        return refuse("DuckDB tables only support a table comment as an option");
    for (const auto& key : keys) {
        if (!is_restrict_action(key.on_delete) || !is_restrict_action(key.on_update))
            return refuse("DuckDB foreign keys only support NO ACTION / RESTRICT");
        if (key.referenced_schema != schema)
            return refuse("DuckDB foreign keys must reference a table in the same schema");
    }
    for (const auto& index : indexes)
        if ((index.kind == driver::IndexKind::Primary || index.kind == driver::IndexKind::Unique) &&
            !index.comment.empty())
            return refuse("DuckDB cannot comment on primary key or unique constraints");

    std::vector<driver::SqlWithParams> statements;
    std::vector<driver::ColumnDef> adjusted = columns;
    for (driver::ColumnDef& column : adjusted) {
        if (column.on_update || column.invisible)
            return std::unexpected(DbError::invalid_data(fmt::format(
                "Column '{}': DuckDB does not support ON UPDATE or INVISIBLE", column.name)));
        if (!column.auto_increment) continue;
        const std::string sequence = std::string(table) + "_" + column.name + "_seq";
        statements.push_back(
            {"CREATE SEQUENCE IF NOT EXISTS " + qualified_name(schema, sequence), {}});
        column.auto_increment = false;
        column.default_value = driver::DefaultValue::expression(nextval_default(schema, sequence));
    }

    const std::string qualified_table = qualified_name(schema, table);
    std::vector<std::string> body;
    std::vector<std::string> after;
    for (const auto& column : adjusted) {
        auto line = column_sql(column);
        if (!line) return std::unexpected(line.error());
        body.push_back(std::move(*line));
    }
    for (const auto& index : indexes) {
        const std::string name(sql_split::trim_white_space(index.name));
        auto parts = index_parts(index);
        if (!parts) return std::unexpected(parts.error());
        switch (index.kind) {
            case driver::IndexKind::Primary:
            case driver::IndexKind::Unique:
                body.push_back((name.empty() ? std::string() : "CONSTRAINT " + quote(name) + " ") +
                               (index.kind == driver::IndexKind::Primary ? "PRIMARY KEY (" : "UNIQUE (") +
                               *parts + ")");
                break;
            case driver::IndexKind::Index:
                after.push_back("CREATE INDEX " + (name.empty() ? std::string() : quote(name) + " ") +
                                "ON " + qualified_table + " (" + *parts + ")");
                if (!index.comment.empty()) {
                    if (name.empty())
                        return std::unexpected(
                            DbError::invalid_data("Indexes with a comment require an index name"));
                    after.push_back(comment_on_index(schema, name, index.comment));
                }
                break;
            case driver::IndexKind::Fulltext:
            case driver::IndexKind::Spatial:
                return refuse(
                    "PostgreSQL has no FULLTEXT / SPATIAL indexes (create GIN / GiST indexes in the "
                    "SQL editor instead)");
        }
    }
    for (const auto& key : keys) {
        auto clause = foreign_key_sql(key);
        if (!clause) return std::unexpected(clause.error());
        body.push_back(std::move(*clause));
    }
    std::string joined;
    for (const std::string& line : body) joined += (joined.empty() ? "" : ",\n  ") + line;
    statements.push_back({"CREATE TABLE " + qualified_table + " (\n  " + joined + "\n)", {}});
    for (std::string& statement : after) statements.push_back({std::move(statement), {}});
    for (const auto& column : adjusted)
        if (!column.comment.empty())
            statements.push_back(
                {comment_on_column(schema, table, sql_split::trim_white_space(column.name), column.comment),
                 {}});
    if (options.comment) statements.push_back({comment_on_table(schema, table, *options.comment), {}});
    return statements;
}

}  // namespace velmo::db::sql::duckdb
