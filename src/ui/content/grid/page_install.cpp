/*
 * Pairs the rows of an old page with those of a new one by primary-key values. Keys are taken from
 * a grid state with row_keys, once before and once after the rows change, and map_rows_by_key
 * compares the two lists. Ordering comes from compare_cells, so a lookup costs a tree search, not
 * a scan of the new page.
 */
#include "ui/content/grid/page_install.h"

#include <algorithm>
#include <map>

#include "ui/content/grid/row_sort.h"

namespace velmo::ui::content::grid {

std::vector<RowKey> row_keys(const GridState& state) {
    // Each entry starts absent, so the early returns below still give one entry per loaded row;
    // the mapping needs that length even without keys.
    std::vector<RowKey> keys(state.loaded_rows());
    if (state.primary_key.empty()) return keys;
    std::vector<std::size_t> columns;
    for (const auto& name : state.primary_key) {
        const auto& names = state.columns();
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return keys;
        columns.push_back(static_cast<std::size_t>(found - names.begin()));
    }
    for (std::size_t r = 0; r < keys.size(); ++r) {
        std::vector<CellValue> key;
        key.reserve(columns.size());
        for (const std::size_t c : columns) key.push_back(*state.loaded_value(r, c));
        keys[r] = std::move(key);
    }
    return keys;
}

RowMapping map_rows_by_key(const std::vector<RowKey>& old_keys,
                           const std::vector<RowKey>& new_keys) {
    auto less = [](const std::vector<CellValue>* a, const std::vector<CellValue>* b) {
        return std::lexicographical_compare(
            a->begin(), a->end(), b->begin(), b->end(),
            [](const CellValue& x, const CellValue& y) { return compare_cells(x, y) < 0; });
    };
    // A later row with the same key wins.
    std::map<const std::vector<CellValue>*, std::size_t, decltype(less)> index(less);
    for (std::size_t r = 0; r < new_keys.size(); ++r)
        if (new_keys[r]) index.insert_or_assign(&*new_keys[r], r);
    RowMapping map;
    map.exact.resize(old_keys.size());
    // Marks true survivors apart from `exact`, which also holds clamped positions of rows without
    // a key.
    std::vector<bool> keyed_and_found(old_keys.size(), false);
    for (std::size_t r = 0; r < old_keys.size(); ++r) {
        if (!old_keys[r]) {
            // With 4 new rows, old row 7 becomes 3 and old row 2 stays 2. With no new rows the
            // entry stays absent, and the test keeps size() - 1 from wrapping.
            if (!new_keys.empty()) map.exact[r] = std::min(r, new_keys.size() - 1);
            continue;
        }
        const auto found = index.find(&*old_keys[r]);
        // Equal by ordering is not always equal by value (1 and 1.0); only the same key matches.
        if (found != index.end() && *found->first == *old_keys[r]) {
            map.exact[r] = found->second;
            keyed_and_found[r] = true;
        }
    }
    map.nearest = map.exact;
    // Old keys A, B, C, D against new A, D: B and C both take D's new row 1. Against new A alone,
    // B, C and D find nothing later and fall back to row 0.
    for (std::size_t r = 0; r < old_keys.size(); ++r) {
        if (!old_keys[r] || map.exact[r]) continue;
        for (std::size_t later = r + 1; later < old_keys.size() && !map.nearest[r]; ++later)
            if (keyed_and_found[later]) map.nearest[r] = map.exact[later];
        for (std::size_t earlier = r; earlier-- > 0 && !map.nearest[r];)
            if (keyed_and_found[earlier]) map.nearest[r] = map.exact[earlier];
    }
    return map;
}

}  // namespace velmo::ui::content::grid
