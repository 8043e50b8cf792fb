/*
 * Sorts process rows by a column and works out the next sort state when a control is used. The
 * after_ functions only return a new state; the rows move when sort_fresh_list or sort_rows is
 * called with it. The sorts are stable, so rows that compare equal keep the order they arrived in.
 */
#include "ui/kit/process_order.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace velmo::ui::kit::process_tab {
namespace {

// Unicode default lower-case conversion, final sigma included.
std::string lower(const std::string& text) {
    // The root locale keeps the order independent of the user's language: Turkish rules would
    // lower "I" to a dotless i.
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// True when both rows have the value; otherwise `a_first` tells whether only `a` has it.
template <typename T>
bool both_present(const std::optional<T>& a, const std::optional<T>& b, bool& a_first) {
    // With neither value a_first is false whichever row comes first, so the two count as equal.
    if (a && b) return true;
    a_first = a.has_value();
    return false;
}

// For UTF-8 this is code point order, not a dictionary's: "z" (0x7A) comes before "é" (0xC3 0xA9).
int compare_bytes(std::string_view a, std::string_view b) {
    // std::string_view compares as unsigned bytes via char_traits<char>::compare (memcmp).
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T>
int compare_numbers(T a, T b) {
    // Compared rather than subtracted, so values far apart cannot overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// Tells whether a goes before b, strictly, as std::stable_sort requires: equal rows give false
// both ways. Ids 3 and 7 give order -1, so true ascending and false descending.
bool compare_rows(int column, bool descending, const ProcessRow& a, const ProcessRow& b) {
    int order = 0;  // a before b: -1
    bool a_first = false;
    switch (column) {
        case 0:
            order = compare_numbers(a.id, b.id);
            break;
        case 1:
            order = compare_bytes(lower(a.user), lower(b.user));
            break;
        case 2:
            order = compare_bytes(lower(a.host), lower(b.host));
            break;
        case 4:
            order = compare_bytes(lower(a.state), lower(b.state));
            break;
        case 3:
            if (!both_present(a.database, b.database, a_first)) return a_first;
            order = compare_bytes(lower(*a.database), lower(*b.database));
            break;
        case 5:
            if (!both_present(a.time, b.time, a_first)) return a_first;
            order = compare_numbers(*a.time, *b.time);
            break;
        case 6:
            if (!both_present(a.sql, b.sql, a_first)) return a_first;
            // Case counts here, unlike in the other text columns: "SELECT" sorts before "select".
            order = compare_bytes(*a.sql, *b.sql);
            break;
        default:
            // For an unknown column no row precedes another, so a stable sort leaves the list as
            // it was.
            return false;
    }
    // Rows without a value stay last in both directions: only a comparison of two values turns.
    return descending ? order > 0 : order < 0;
}

void sort_rows(std::vector<ProcessRow>& rows, int column, SortDirection direction) {
    if (rows.size() < 2) return;
    switch (direction) {
        case SortDirection::None:
            return;
        case SortDirection::Default:
            // The column plays no part here: the default order is by ascending id.
            std::stable_sort(rows.begin(), rows.end(),
                             [](const ProcessRow& a, const ProcessRow& b) { return a.id < b.id; });
            return;
        case SortDirection::Ascending:
        case SortDirection::Descending: {
            const bool descending = direction == SortDirection::Descending;
            std::stable_sort(rows.begin(), rows.end(),
                             [column, descending](const ProcessRow& a, const ProcessRow& b) {
                                 return compare_rows(column, descending, a, b);
                             });
            return;
        }
    }
}

SortState after_sort_button(const SortState&, int column) {
    return {column, SortDirection::Descending};
}

// Cycles Descending, Ascending, Default and back to Descending, keeping the column throughout.
SortState after_table_sort_control(const SortState& state) {
    switch (state.direction) {
        case SortDirection::Descending:
            return {state.column, SortDirection::Ascending};
        case SortDirection::Ascending:
            return {state.column, SortDirection::Default};
        case SortDirection::Default:
            return {state.column, SortDirection::Descending};
        case SortDirection::None:
            return state;  // the table shows no sort control then
    }
    return state;
}

bool offers_sort_button(const SortState& state, int column) {
    // In the default order no column counts as sorted, so the button is offered even for the
    // column the state still holds.
    return table_sorted_column(state) != column;
}

std::optional<int> table_sorted_column(const SortState& state) {
    if (state.direction == SortDirection::Ascending || state.direction == SortDirection::Descending)
        return state.column;
    return std::nullopt;
}

void sort_fresh_list(const SortState& state, std::vector<ProcessRow>& rows) {
    sort_rows(rows, state.column, state.direction);
}

}  // namespace velmo::ui::kit::process_tab
