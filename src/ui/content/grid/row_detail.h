#pragma once

// The fields of one row as the details panel lists them: per column its shown value, name, type,
// choices, primary-key mark and whether the value is staged.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {

struct RowDetailField {
    std::optional<CellValue> value;  // absent past the row's cells or for a defaulted new cell
    std::string name;
    std::string type;
    std::optional<std::vector<std::string>> choices;
    std::size_t column = 0;
    bool primary_key = false;
    bool changed = false;
};

// A table tab's row: staged values and inserted rows count; `types` is absent before the table's
// structure is loaded.
std::vector<RowDetailField> table_row_detail_fields(
    const GridState& state, std::size_t row,
    const std::optional<std::unordered_map<std::string, std::string>>& types);
// A query result's loaded row: loaded values only, types from the grid, no choices.
std::vector<RowDetailField> result_row_detail_fields(const GridState& state, std::size_t row);

}  // namespace velmo::ui::content::grid
