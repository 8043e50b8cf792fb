/*
 * Records a grid's staged changes and turns them into row edits for a commit or into the merged
 * rows shown after it. Updates are keyed by row and column, deletions by loaded row, and inserted
 * rows are a list that delete_row addresses by numbers starting at the loaded count. stage_cell
 * and delete_row together keep a deleted row free of staged cells. apply_to_rows depends on the
 * updates being iterated in rising row order.
 */
#include "ui/content/editing/pending_changes.h"

#include <algorithm>
#include <map>

namespace velmo::ui::content::editing {

using db::driver::ColumnValue;

namespace {

// Equal values, and no number whose type was named as another (Long('5') over an Int32 5 is a
// change); a number left unstated takes its field's type and so matches either.
bool same_cell(const CellValue& a, const CellValue& b) {
    using db::driver::NumberWidth;
    const NumberWidth x = a.number_width();
    const NumberWidth y = b.number_width();
    return a == b && (x == y || x == NumberWidth::Unstated || y == NumberWidth::Unstated);
}

}  // namespace

bool stage_cell(PendingEdits& pending, std::size_t row, std::size_t column, CellValue value,
                const CellValue& original) {
    const std::pair key{row, column};
    // The comparison with the original comes first, so typing the old value back undoes the
    // change. Over an original 5, staging 7 returns true, 7 again false, 5 true, and 5 again false
    // because no entry is left to erase.
    if (same_cell(value, original)) return pending.updates.erase(key) > 0;
    if (pending.deleted.contains(row)) return false;  // a deleted row takes no new values
    const auto found = pending.updates.find(key);
    if (found != pending.updates.end() && same_cell(found->second, value)) return false;
    pending.updates.insert_or_assign(key, std::move(value));
    return true;
}

void delete_row(PendingEdits& pending, std::size_t row, std::size_t loaded) {
    if (row < loaded) {
        pending.deleted.insert(row);
        // Without this, change_count would count the row as deleted and once more for each staged
        // cell.
        std::erase_if(pending.updates,
                      [row](const auto& entry) { return entry.first.first == row; });
        return;
    }
    // With 10 loaded rows, row 12 is inserted[2].
    const std::size_t inserted = row - loaded;
    if (inserted < pending.inserted.size())
        pending.inserted.erase(pending.inserted.begin() + static_cast<std::ptrdiff_t>(inserted));
}

void delete_rows(PendingEdits& pending, std::vector<std::size_t> rows, std::size_t loaded) {
    // Erasing an inserted row shifts the later ones down. With 10 loaded rows and {10, 11} to
    // delete, taking 10 first would turn 11 into 10 and the second call would miss it.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // unique needs the sorted order. A repeated 10 would otherwise remove the inserted row that
    // moved into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const std::size_t row : rows) delete_row(pending, row, loaded);
}

// The row returns with its loaded values; the staged cells that delete_row dropped do not come
// back.
void restore_row(PendingEdits& pending, std::size_t row) {
    pending.deleted.erase(row);
}

// Each cell starts empty, which build_row_edits reads as not set and leaves out of the insert.
void add_row(PendingEdits& pending, std::size_t column_count) {
    pending.inserted.emplace_back(column_count);
}

// Counts staged cells, not updated rows: three cells changed in one row add 3 here but become a
// single edit in build_row_edits.
std::size_t change_count(const PendingEdits& pending) {
    return pending.inserted.size() + pending.updates.size() + pending.deleted.size();
}

// Inserted rows are not added to the result.
ResultSet apply_to_rows(const PendingEdits& pending, const ResultSet& rows) {
    ResultSet out(rows.columns());
    std::vector<CellValue> row;
    // One cursor moves through the updates alongside the rows, so each entry is visited at most
    // once instead of being looked up per cell.
    auto staged = pending.updates.begin();
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto source = rows.row(r);
        row.assign(source.begin(), source.end());
        for (; staged != pending.updates.end() && staged->first.first <= r; ++staged) {
            if (staged->first.first == r && staged->first.second < row.size())
                row[staged->first.second] = staged->second;
        }
        if (pending.deleted.contains(r)) continue;
        out.append_row(std::span<const CellValue>(row));
    }
    return out;
}

std::optional<std::vector<RowEdit>> build_row_edits(const PendingEdits& pending,
                                                    std::span<const std::string> columns,
                                                    const ResultSet& rows,
                                                    std::span<const std::string> key_columns,
                                                    std::span<const std::string> key_names) {
    // Without a key no loaded row could be addressed.
    if (key_columns.empty()) return std::nullopt;
    // key_names serves just to find the key's positions, so it must list the columns in the same
    // order as `columns`.
    const auto names = key_names.empty() ? columns : key_names;
    std::vector<std::size_t> key_index;
    for (const auto& name : key_columns) {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return std::nullopt;
        key_index.push_back(static_cast<std::size_t>(found - names.begin()));
    }
    const std::size_t loaded = rows.row_count();
    auto key_of = [&](std::size_t row) -> std::optional<std::vector<ColumnValue>> {
        std::vector<ColumnValue> key;
        const auto cells = rows.row(row);
        for (std::size_t i = 0; i < key_index.size(); ++i) {
            if (key_index[i] >= cells.size()) return std::nullopt;
            // The key takes the loaded value, not a staged one, so that an edit to a key column
            // still finds its row: id 7 staged as 9 gives key id = 7 and new value id = 9.
            key.push_back({std::string(key_columns[i]), cells[key_index[i]]});
        }
        return key;
    };

    std::vector<RowEdit> edits;
    for (const std::size_t row : pending.deleted) {
        if (row >= loaded) return std::nullopt;
        auto key = key_of(row);
        if (!key) return std::nullopt;
        edits.push_back(RowEdit::remove(std::move(*key)));
    }
    // Gathers the staged cells by row, so two changed cells in row 3 make one update with two
    // values.
    std::map<std::size_t, std::vector<ColumnValue>> changes;
    for (const auto& [cell, value] : pending.updates) {
        if (pending.deleted.contains(cell.first)) continue;
        // A read-only column (no table column behind it) cannot take a staged value.
        if (cell.second >= columns.size() || columns[cell.second].empty()) return std::nullopt;
        changes[cell.first].push_back({columns[cell.second], value});
    }
    for (auto& [row, set] : changes) {
        if (row >= loaded) return std::nullopt;
        auto key = key_of(row);
        if (!key) return std::nullopt;
        edits.push_back(RowEdit::update(std::move(*key), std::move(set)));
    }
    for (const auto& inserted : pending.inserted) {
        std::vector<ColumnValue> values;
        const std::size_t n = std::min(inserted.size(), columns.size());
        for (std::size_t c = 0; c < n; ++c) {
            const auto& cell = inserted[c];
            if (cell && !columns[c].empty()) values.push_back({columns[c], *cell});
        }
        // A row in which no cell was set still becomes an insert, with an empty value list.
        edits.push_back(RowEdit::insert(std::move(values)));
    }
    return edits;
}

}  // namespace velmo::ui::content::editing
