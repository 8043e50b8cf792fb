/*
 * Builds the small in-memory inputs the grid tests share. The one-letter helpers each wrap a
 * literal in a cell, result_of turns columns and rows into a shared read-only result, and state_of
 * installs such a result in a new GridState. numbered_lines stands apart and makes expected copy
 * text.
 */
#pragma once

// Small results for grid tests: columns with optional types and rows of cells.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/query_result.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid::testing {

using db::driver::CellValue;
using db::driver::ResultColumn;
using db::driver::ResultSet;

inline CellValue I(std::int64_t v) {
    return CellValue::from_int(v);
}
inline CellValue F(double v) {
    return CellValue::from_float(v);
}
inline CellValue T(std::string_view v) {
    return CellValue::from_text(v);
}
inline CellValue N() {
    return CellValue::null();
}

inline std::shared_ptr<const ResultSet> result_of(
    std::vector<std::pair<std::string, std::string>> columns,
    std::vector<std::vector<CellValue>> rows) {
    std::vector<ResultColumn> list;
    // A column whose type text is empty gets no type at all, so {"id", ""} is untyped while {"id",
    // "int"} carries "int".
    for (auto& [name, type] : columns)
        list.push_back({name, type.empty() ? std::nullopt : std::optional<std::string>(type)});
    auto result = std::make_shared<ResultSet>(std::move(list));
    for (auto& row : rows) result->append_row(std::move(row));
    return result;
}

inline GridState state_of(std::vector<std::pair<std::string, std::string>> columns,
                          std::vector<std::vector<CellValue>> rows) {
    GridState state;
    state.set_result(result_of(std::move(columns), std::move(rows)));
    state.range_selection = true;
    return state;
}

// What a copy of `rows` rows writes when each is its number and then the same `rest`.
inline std::string numbered_lines(std::size_t rows, std::string_view rest) {
    std::string lines;
    for (std::size_t r = 0; r < rows; ++r) {
        // The break goes before every row but the first, so no newline trails: 2 rows with rest
        // "x" give "0x\n1x".
        if (r) lines += '\n';
        lines += std::to_string(r);
        lines += rest;
    }
    return lines;
}

}  // namespace velmo::ui::content::grid::testing
