#pragma once

// The table tab's filtered, sorted and paged SELECT and its row count. Filter values travel as
// bound values; only a raw condition typed into the filter bar enters the text as written.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/grid_query.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"
#include "db/sql/statement_builder.h"

namespace velmo::db::sql {

// The conditions joined with AND; none for an empty list.
std::expected<std::optional<SqlCondition>, driver::DbError> build_filter(
    driver::SqlDialect dialect, const std::vector<driver::FilterCondition>& conditions);

// The condition as it compares with its column of `type`. A float that came typed as another
// column's single-precision value (a foreign-key jump) becomes the double that column widened it
// to, which is what a column of a wider type holds; another single-precision column compares it
// as its own float.
driver::FilterCondition condition_of_type(driver::SqlDialect dialect,
                                          driver::FilterCondition condition, std::string type);

// "%" + text with "!" before "!", "%", "_" (and "[" on SQL Server) + "%".
std::string contains_pattern(driver::SqlDialect dialect, std::string_view text);

// Whether a raw condition might end in a line comment ("--", or "#" in the MySQL family and
// ClickHouse): such a text is ended on a line of its own before anything follows it.
bool may_hold_line_comment(std::string_view raw);

std::expected<SelectStatement, driver::DbError> filtered_select(driver::SqlDialect dialect,
                                                                std::string_view schema,
                                                                std::string_view table,
                                                                const driver::GridQuery& query);

std::expected<driver::SqlWithParams, driver::DbError> build_page_sql(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const driver::GridQuery& query, std::uint64_t limit, std::uint64_t offset);

std::expected<driver::SqlWithParams, driver::DbError> build_count_sql(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const driver::GridQuery& query);

}  // namespace velmo::db::sql
