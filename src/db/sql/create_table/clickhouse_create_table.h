#pragma once

// ClickHouse CREATE TABLE with its engine, storage clauses and data-skipping indexes, and the
// ALTER TABLE that adds one skip index to an existing table.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql::create_table_form {

struct SkipIndexDef {
    std::string name;
    std::string expression;         // such as a column name or lower(name)
    std::string index_type;         // with its arguments, such as bloom_filter(0.01)
    std::uint32_t granularity = 1;  // 0 is written as 1

    friend bool operator==(const SkipIndexDef&, const SkipIndexDef&) = default;
};

std::expected<std::string, driver::DbError> clickhouse_create_table_sql(
    std::string_view database, std::string_view table,
    const std::vector<driver::ColumnDef>& columns, const std::vector<SkipIndexDef>& skip_indexes,
    const driver::TableOptions& options);

std::expected<std::string, driver::DbError> clickhouse_skip_index_clause(const SkipIndexDef& index);

std::expected<std::string, driver::DbError> clickhouse_add_skip_index_sql(
    std::string_view database, std::string_view table, const SkipIndexDef& index);

// "{quoted name} {type}" with the nullability folded into the type, DEFAULT and COMMENT.
std::expected<std::string, driver::DbError> clickhouse_column_clause(
    const driver::ColumnDef& column);

// Single quotes with the escapes \0, \t, \n, \r, \' and \\.
std::string clickhouse_string_literal(std::string_view text);

}  // namespace velmo::db::sql::create_table_form
