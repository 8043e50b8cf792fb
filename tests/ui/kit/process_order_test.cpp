/*
 * Pins the order of the process list: how sort_rows compares each column, how the header buttons
 * and the table's own sort control move a SortState along, and how sort_fresh_list applies that
 * state to a newly arrived list. Columns 0 to 6 are id, user, host, database, state, time and sql.
 * Results are compared as lists of ids, so an expectation reads as the order of the rows. Ties
 * must keep the order they came in, since sorting by one column and then another depends on it.
 */
#include "ui/kit/process_order.h"

#include <gtest/gtest.h>

namespace velmo::ui::kit::process_tab {
namespace {

// Fields other than the id keep their defaults; the cases below use such rows as the ones without
// a time, database or sql.
ProcessRow row(std::uint64_t id) {
    ProcessRow r;
    r.id = id;
    return r;
}

std::vector<std::uint64_t> ids(const std::vector<ProcessRow>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

TEST(ProcessOrder, EachColumnComparesItsField) {
    // The setter is a generic callable, so a case names only the field it compares and the rest
    // stays at its default.
    auto with = [](std::uint64_t id, auto set) {
        ProcessRow r = row(id);
        set(r);
        return r;
    };
    struct Case {
        const char* what;
        int column;
        SortDirection direction;
        std::vector<ProcessRow> rows;
        // Ids expected after the sort, first row first.
        std::vector<std::uint64_t> order;
    };
    const std::vector<Case> cases = {
        {"ids are numbers", 0, SortDirection::Ascending, {row(10), row(9)}, {9, 10}},
        {"hosts are text",
         2,
         SortDirection::Ascending,
         {with(1, [](auto& r) { r.host = "9.0.0.1"; }),
          with(2, [](auto& r) { r.host = "10.0.0.2"; })},
         {2, 1}},
        {"hosts are text, descending",
         2,
         SortDirection::Descending,
         {with(2, [](auto& r) { r.host = "10.0.0.2"; }),
          with(1, [](auto& r) { r.host = "9.0.0.1"; })},
         {1, 2}},
        {"a prefix goes first",
         1,
         SortDirection::Ascending,
         {with(1, [](auto& r) { r.user = "apple"; }), with(2, [](auto& r) { r.user = "app"; })},
         {2, 1}},
        {"users ignore case and keep their order",
         1,
         SortDirection::Ascending,
         {with(1, [](auto& r) { r.user = "alice"; }), with(2, [](auto& r) { r.user = "Alice"; })},
         {1, 2}},
        {"a closing capital sigma lowers to the final sigma",
         4,
         SortDirection::Ascending,
         {with(1, [](auto& r) { r.state = "\u03bf\u03b4\u03bf\u03c3"; }),
          with(2, [](auto& r) { r.state = "\u039f\u0394\u039f\u03a3"; })},
         {2, 1}},
        {"sql keeps its case: capitals first",
         6,
         SortDirection::Ascending,
         {with(1, [](auto& r) { r.sql = "select 1"; }),
          with(2, [](auto& r) { r.sql = "SELECT 1"; })},
         {2, 1}},
        {"times are seconds",
         5,
         SortDirection::Ascending,
         {with(1, [](auto& r) { r.time = 3600; }), with(2, [](auto& r) { r.time = 3599; })},
         {2, 1}},
        {"rows without a time go last, ascending",
         5,
         SortDirection::Ascending,
         {row(1), with(2, [](auto& r) { r.time = 5; }), row(3),
          with(4, [](auto& r) { r.time = 1; })},
         {4, 2, 1, 3}},
        {"rows without a time go last, descending",
         5,
         SortDirection::Descending,
         {row(1), with(2, [](auto& r) { r.time = 5; }), row(3),
          with(4, [](auto& r) { r.time = 1; })},
         {2, 4, 1, 3}},
        {"rows without a database go last",
         3,
         SortDirection::Descending,
         {row(1), with(2, [](auto& r) { r.database = "b"; }),
          with(3, [](auto& r) { r.database = "A"; })},
         {2, 3, 1}},
        {"rows without sql go last",
         6,
         SortDirection::Ascending,
         {row(1), with(2, [](auto& r) { r.sql = "x"; })},
         {2, 1}},
        {"default is process-id order",
         4,
         SortDirection::Default,
         {row(3), row(1), row(2)},
         {1, 2, 3}},
        {"none leaves the order of arrival",
         0,
         SortDirection::None,
         {row(3), row(1), row(2)},
         {3, 1, 2}},
        {"one row", 0, SortDirection::Descending, {row(1)}, {1}},
        {"no rows", 0, SortDirection::Descending, {}, {}},
    };
    // Copied on purpose: sort_rows reorders in place and the table of cases is const.
    for (auto c : cases) {
        sort_rows(c.rows, c.column, c.direction);
        EXPECT_EQ(ids(c.rows), c.order) << c.what;
    }
}

TEST(ProcessOrder, EqualKeysKeepTheOrderOfThePreviousSort) {
    std::vector<ProcessRow> rows;
    // Ids follow the position, 1 to 4, so each user and each time occurs twice.
    const std::pair<const char*, std::uint64_t> data[] = {
        {"b", 30}, {"a", 10}, {"b", 10}, {"a", 30}};
    std::uint64_t id = 1;
    for (const auto& [user, time] : data) {
        ProcessRow r = row(id++);
        r.user = user;
        r.time = time;
        rows.push_back(r);
    }
    sort_rows(rows, 5, SortDirection::Ascending);  // by time: 2, 3, 1, 4
    // Starts from 2, 3, 1, 4: the "a" rows are 2 and 4, the "b" rows 3 and 1. An unstable sort
    // could swap either pair, and sorting from the arrival order would end in 1, 3.
    sort_rows(rows, 1, SortDirection::Ascending);  // by user, time order kept inside each
    EXPECT_EQ(ids(rows), (std::vector<std::uint64_t>{2, 4, 3, 1}));
}

TEST(ProcessOrder, SortStateCyclesThroughTheTableControl) {
    SortState state;
    EXPECT_TRUE(offers_sort_button(state, 3));
    // A header button starts with descending, whichever column it belongs to.
    state = after_sort_button(state, 2);
    EXPECT_EQ(state, (SortState{2, SortDirection::Descending}));
    // The sorted column has no button, as the table's own control now changes its direction; the
    // other columns keep theirs.
    EXPECT_FALSE(offers_sort_button(state, 2));
    EXPECT_TRUE(offers_sort_button(state, 1));
    EXPECT_EQ(table_sorted_column(state), 2);
    state = after_table_sort_control(state);
    EXPECT_EQ(state.direction, SortDirection::Ascending);
    state = after_table_sort_control(state);
    EXPECT_EQ(state.direction, SortDirection::Default);
    // Process-id order, and every header offers its button again.
    for (int column = 0; column < 7; ++column) EXPECT_TRUE(offers_sort_button(state, column));
    // Under Default no column counts as sorted, although the state still remembers column 2. The
    // control relies on that memory below when it returns to column 2, descending.
    EXPECT_EQ(table_sorted_column(state), std::nullopt);
    std::vector<ProcessRow> fresh = {row(5), row(2), row(9)};
    // Default is a choice that also holds for later lists: 5, 2, 9 becomes 2, 5, 9.
    sort_fresh_list(state, fresh);
    EXPECT_EQ(ids(fresh), (std::vector<std::uint64_t>{2, 5, 9}));
    state = after_table_sort_control(state);
    EXPECT_EQ(state, (SortState{2, SortDirection::Descending}));
}

TEST(ProcessOrder, AFreshListStaysInArrivalOrderUntilASortIsPicked) {
    std::vector<ProcessRow> fresh = {row(5), row(2), row(9)};
    // An untouched state must differ from Default here, or the rows would come out by id.
    sort_fresh_list(SortState{}, fresh);
    EXPECT_EQ(ids(fresh), (std::vector<std::uint64_t>{5, 2, 9}));
}

}  // namespace
}  // namespace velmo::ui::kit::process_tab
