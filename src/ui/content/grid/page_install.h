#pragma once

// Installing a table tab's page. A refresh keeps the user's place: selected rows, the cursor and
// the scroll position follow the rows to their new numbers by primary-key values; any other load
// starts afresh.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {

using RowKey = std::optional<std::vector<CellValue>>;

// The primary-key values of every loaded row in display order; all absent without a usable key.
std::vector<RowKey> row_keys(const GridState& state);
// Where every old row went. `exact`: the new row with the same key, nothing when the key is gone.
// `nearest`: a vanished row goes to the next surviving row, else the last surviving one before
// it, so a selection on a deleted row lands beside it. Rows without a key (a table without one)
// keep their number, clamped to the new rows.
struct RowMapping {
    std::vector<std::optional<std::size_t>> exact;
    std::vector<std::optional<std::size_t>> nearest;
};
RowMapping map_rows_by_key(const std::vector<RowKey>& old_keys,
                           const std::vector<RowKey>& new_keys);

struct LoadedPage {
    std::shared_ptr<const ResultSet> rows;
    std::unordered_set<std::string> hidden_columns;
    std::size_t offset = 0;
    bool filtered = false;
    bool backslash_escapes = false;
};

}  // namespace velmo::ui::content::grid
