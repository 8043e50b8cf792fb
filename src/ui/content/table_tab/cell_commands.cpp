/*
 * Turns what the grid holds at a cell or row into filter conditions, the row detail and a filtered
 * SELECT's text. For a foreign key, referenced_rows reads the target and value from the grid
 * state, and referenced_filter then builds the conditions through filter_condition_for_value. An
 * empty optional means there is nothing to act on, while filter_statement passes on an error
 * instead.
 */
#include "ui/content/table_tab/cell_commands.h"

#include "db/sql/grid_filter.h"
#include "db/sql/param_binding.h"
#include "db/sql/render.h"
#include "db/sql/sql_literal.h"
#include "lib/i18n.h"

namespace velmo::ui::content::table_tab {

using db::driver::CellValue;
using db::driver::FilterCondition;
using db::driver::FilterOperator;

std::optional<FilterCondition> filter_condition_for_value(std::uint8_t code,
                                                          const std::string& column,
                                                          const CellValue& value,
                                                          db::driver::SqlDialect dialect,
                                                          std::string_view type) {
    // The code arrives as a plain number, so it is checked against Between before the cast; a
    // larger one, or an empty column name, gives no condition.
    if (code > static_cast<std::uint8_t>(FilterOperator::Between) || column.empty())
        return std::nullopt;
    const auto op = static_cast<FilterOperator>(code);
    FilterCondition condition{column, {}, op};
    // Null tests compare with nothing, so they leave with an empty value list.
    if (op == FilterOperator::IsNull || op == FilterOperator::IsNotNull) return condition;
    // The cell's own value, so the condition compares with what the server holds. Between
    // needs two bounds: the value is both until the user widens it.
    const bool text_match = op == FilterOperator::Contains || op == FilterOperator::Like ||
                            op == FilterOperator::NotLike;
    // Text matches take the cell's value as it is, without the conversion that compared_value does
    // for the type.
    if (text_match) {
        condition.values.push_back(value);
    } else if (db::sql::is_single_precision_type(dialect, type)) {
        // The float as it shows: the comparison takes it as the column's own float.
        condition.values.push_back(value);
        // Set for single-precision columns alone; the other branches leave the type unset.
        condition.column_type = type;
    } else {
        condition.values.push_back(db::sql::compared_value(dialect, value, type));
    }
    // Exactly one value is in the list by now, so a cell holding 5 gives the bounds 5 and 5.
    if (op == FilterOperator::Between) condition.values.push_back(condition.values.front());
    return condition;
}

std::optional<ReferencedRows> referenced_rows(const grid::GridState& state, std::size_t row,
                                              std::size_t column) {
    // The column is checked before it indexes the column names below.
    if (column >= state.column_count() || state.foreign_keys.empty()) return std::nullopt;
    const auto found = state.foreign_keys.find(state.columns()[column]);
    if (found == state.foreign_keys.end()) return std::nullopt;
    const CellValue* value = state.shown_value(row, column);
    // A missing or NULL cell refers to no row, so there is nothing to open.
    if (value == nullptr || value->is_null()) return std::nullopt;
    const std::string& type = state.column_type(column);
    const bool single = db::sql::is_single_precision_type(state.dialect, type);
    // A single-precision value travels unconverted together with its type; any other is converted
    // here and its type left empty.
    return ReferencedRows{found->second.schema,
                          found->second.table,
                          found->second.column,
                          {single ? *value : db::sql::compared_value(state.dialect, *value, type)},
                          FilterOperator::Eq,
                          single ? type : std::string()};
}

std::vector<FilterCondition> referenced_filter(const ReferencedRows& rows) {
    std::vector<FilterCondition> conditions;
    for (const auto& value : rows.values) {
        // Each value becomes its own condition, and one that is refused is left out, so the result
        // can be shorter than the input or empty.
        if (auto condition = filter_condition_for_value(static_cast<std::uint8_t>(rows.op),
                                                        rows.column, value)) {
            // The call above is given no type, so the one carried from referenced_rows is set
            // afterwards.
            condition->column_type = rows.column_type;
            conditions.push_back(std::move(*condition));
        }
    }
    return conditions;
}

std::optional<RowDetail> row_detail(
    const grid::GridState& state, std::optional<std::size_t> current_row, bool table_editable,
    const std::optional<std::unordered_map<std::string, std::string>>& types) {
    // The current row may lie past the rows now held, so it is checked against the count before
    // use.
    if (!current_row || *current_row >= state.row_count()) return std::nullopt;
    const std::size_t row = *current_row;
    RowDetail detail;
    detail.row = row;
    detail.new_row = state.is_inserted_row(row);
    // An inserted row never counts as marked deleted, and a row that is marked cannot be edited
    // even in an editable table.
    detail.marked_deleted = !detail.new_row && state.is_deleted_row(row);
    detail.table_editable = table_editable;
    detail.editable = table_editable && !detail.marked_deleted;
    // Numbers count from 1 across pages: row 0 at a row offset of 300 is titled with 301.
    detail.title = detail.new_row ? lib::i18n::t("table.detail.new_row")
                                  : lib::i18n::t("table.detail.row_number",
                                                 {{"n", row + state.row_offset + 1}});
    detail.fields = grid::table_row_detail_fields(state, row, types);
    return detail;
}

std::expected<std::string, db::driver::DbError> filter_statement(db::driver::SqlDialect dialect,
                                                                 const std::string& schema,
                                                                 const std::string& table,
                                                                 const db::driver::GridQuery& query,
                                                                 std::uint64_t limit) {
    auto select = db::sql::filtered_select(dialect, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    // Set before rendering so that the limit is part of the statement; it replaces whatever limit
    // the select had.
    select->limit = db::sql::QueryValue{limit};
    const auto statement = db::sql::render_statement(dialect, *select);
    // Parameters are written into the text, so the statement stands on its own without separate
    // bindings.
    return db::sql_params::inline_params(dialect, statement) + ";";
}

}  // namespace velmo::ui::content::table_tab
