#pragma once

// The row order of the process list: which field each of the seven columns compares and how, where
// rows without a value go, and the sort state's transitions. Both sorts are stable.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::kit::process_tab {

struct ProcessRow {
    std::uint64_t id = 0;
    std::string user;
    std::string host;
    std::optional<std::string> database;
    std::string state;
    std::optional<std::uint64_t> time;  // seconds
    std::optional<std::string> sql;
};

// Column numbers and their keys in the table.
inline constexpr std::array<std::string_view, 7> kColumnKeys = {
    "id", "user", "host", "database", "state", "time", "sql",
};

enum class SortDirection : std::uint8_t { None, Default, Ascending, Descending };

struct SortState {
    int column = 0;
    SortDirection direction = SortDirection::None;
    bool operator==(const SortState&) const = default;
};

// Whether `a` goes strictly before `b` in `column` (0..6).
bool compare_rows(int column, bool descending, const ProcessRow& a, const ProcessRow& b);
// Reorders in place: Default sorts by process id; None leaves the rows as they are.
void sort_rows(std::vector<ProcessRow>& rows, int column, SortDirection direction);

// A click on a column's sort button: that column, descending.
SortState after_sort_button(const SortState& state, int column);
// A click on the table's own sort control: descending, ascending, default, descending again.
SortState after_table_sort_control(const SortState& state);
// Every column offers a sort button except the sorted one while it is ascending or descending.
bool offers_sort_button(const SortState& state, int column);
// The column the table shows its own sort control on, if any.
std::optional<int> table_sorted_column(const SortState& state);
// A freshly loaded list is sorted by the state unless it is None.
void sort_fresh_list(const SortState& state, std::vector<ProcessRow>& rows);

}  // namespace velmo::ui::kit::process_tab
