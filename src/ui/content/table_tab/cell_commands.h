#pragma once

// The table tab's decisions on a grid cell, without a window: the filter condition "Filter by
// This Value" appends, the rows a foreign-key jump opens, the row detail the details panel shows,
// and the statement text the filter preview shows (values written in as literals, never run).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/grid_query.h"
#include "db/driver/sql_dialect.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/row_detail.h"
#include "ui/content/table_tab/filter_draft.h"

namespace velmo::ui::content::table_tab {

// The condition of a filter command of the cell menu (codes 0 to 12 are the operators); none
// for another code. IS NULL and IS NOT NULL take no value, the rest the cell's own value; a
// comparison takes it as the column of `type` compares it (a MySQL BIT as its number; a
// single-precision float as it shows, with the column's type, which the comparison takes it as),
// so it finds the cell's own row.
std::optional<db::driver::FilterCondition> filter_condition_for_value(
    std::uint8_t code, const std::string& column, const db::driver::CellValue& value,
    db::driver::SqlDialect dialect = db::driver::kDialectNone, std::string_view type = {});

// The rows a foreign-key cell points at: the referenced table filtered by its column = value.
struct ReferencedRows {
    std::string schema;
    std::string table;
    std::string column;
    std::vector<db::driver::CellValue> values;
    db::driver::FilterOperator op = db::driver::FilterOperator::Eq;
    // The type the values compare as where they are floats as they show; empty otherwise.
    std::string column_type{};

    friend bool operator==(const ReferencedRows&, const ReferencedRows&) = default;
};
// None for a column without a reference, a row past the grid or a NULL (staged values count).
// The value as the cell's column compares it, which the referenced column's type shares.
std::optional<ReferencedRows> referenced_rows(const grid::GridState& state, std::size_t row,
                                              std::size_t column);

// The referenced table's filter: its column equal to the cell's value.
std::vector<db::driver::FilterCondition> referenced_filter(const ReferencedRows& rows);

// The record the details panel shows for the grid's current row.
struct RowDetail {
    std::string title;  // "Row 103" (page offset counted) or "New Row"
    std::vector<grid::RowDetailField> fields;
    std::size_t row = 0;
    bool editable = false;
    bool table_editable = false;
    bool marked_deleted = false;
    bool new_row = false;
};
// None without a current row or past the loaded and inserted rows. `table_editable`: the
// connection may write and the table has a key.
std::optional<RowDetail> row_detail(
    const grid::GridState& state, std::optional<std::size_t> current_row, bool table_editable,
    const std::optional<std::unordered_map<std::string, std::string>>& types);

// The first page of the filtered, sorted table as text with every value written in as a literal
// in the dialect's form, ending in ";". No OFFSET: it is the filter's first page.
std::expected<std::string, db::driver::DbError> filter_statement(db::driver::SqlDialect dialect,
                                                                 const std::string& schema,
                                                                 const std::string& table,
                                                                 const db::driver::GridQuery& query,
                                                                 std::uint64_t limit);

}  // namespace velmo::ui::content::table_tab
