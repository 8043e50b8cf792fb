// The table tab's decisions without a window: the page window, filter drafts, the model and the
// engine limits of edits.

#include <gtest/gtest.h>

#include <limits>

#include "ui/content/table_tab/edit_checks.h"
#include "ui/content/table_tab/filter_draft.h"
#include "ui/content/table_tab/paging.h"
#include "ui/content/table_tab/table_tab_model.h"

namespace velmo::ui::content::table_tab {
namespace {

using db::driver::CellValue;
using db::driver::FilterCondition;
using db::driver::FilterOperator;

// The engine's name decides, letter case included; a structure that names none allows nothing,
// and the other engines are never limited.
TEST(TableTabEditChecks, EngineLimitsFollowTheClickHouseTableEngine) {
    // The three flags say whether the engine allows the edit, the reverse of engine_refusal, which
    // returns a value when it refuses.
    struct Case {
        std::optional<std::string> engine;
        bool update, remove, insert;
    };
    // Three groups: the first three engines take every edit, the Log family takes inserts alone,
    // and the rest take none. "mergetree" fails where "MergeTree" passes.
    const Case cases[] = {
        {"MergeTree", true, true, true},     {"ReplacingMergeTree", true, true, true},
        {"Memory", true, true, true},        {"Log", false, false, true},
        {"TinyLog", false, false, true},     {"StripeLog", false, false, true},
        {"mergetree", false, false, false},  {"View", false, false, false},
        {std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine.value_or("<none>"));
        EditState state;
        state.dialect = db::driver::kDialectClickHouse;
        // Marks the structure as read, so the case without an engine means a structure that names
        // none, not one still on its way.
        state.structure_loaded = true;
        state.engine = c.engine;
        const auto update = engine_refusal(state, EngineEdit::Update);
        const auto remove = engine_refusal(state, EngineEdit::Delete);
        const auto insert = engine_refusal(state, EngineEdit::Insert);
        EXPECT_EQ(!update, c.update);
        EXPECT_EQ(!remove, c.remove);
        EXPECT_EQ(!insert, c.insert);
        // The refusal carries the engine's name for the message, and an empty string when the
        // structure gave none.
        if (update) {
            EXPECT_EQ(update->engine, c.engine.value_or(""));
        }
        // Changes the dialect alone and keeps the engine name, so "Log", refused a delete just
        // above, is now allowed one.
        state.dialect = db::driver::kDialectPostgres;
        EXPECT_FALSE(engine_refusal(state, EngineEdit::Delete));
    }
}

// The wanted limit is signed and the kept one unsigned, so -5 has to become 1 before the
// conversion, or it would wrap to a huge page. The function and the Paging constructor must agree
// on each case.
TEST(TableTabPaging, LimitIsClampedToOneThroughTenThousand) {
    const std::pair<std::int64_t, std::uint64_t> cases[] = {{0, 1},
                                                            {-5, 1},
                                                            {1, 1},
                                                            {300, 300},
                                                            {10'000, 10'000},
                                                            {10'001, 10'000},
                                                            {1'000'000, 10'000}};
    for (const auto& [wanted, kept] : cases) {
        EXPECT_EQ(clamp_limit(wanted), kept) << wanted;
        Paging paging(wanted);
        EXPECT_EQ(paging.limit(), kept) << wanted;
        // An empty page has no successor.
        paging.loaded(false);
        EXPECT_FALSE(paging.has_more()) << wanted;
        EXPECT_FALSE(paging.next()) << wanted;
    }
}

// Next goes on only when the driver said more rows follow: a full page that is the last one
// (exactly `limit` rows left) has none.
TEST(TableTabPaging, WalksOnlyWhileTheDriverSaysMoreRowsFollow) {
    Paging paging(10);
    // A new Paging has no successor until loaded() reports on its first page.
    EXPECT_FALSE(paging.next()) << "nothing loaded yet";
    paging.loaded(true);
    ASSERT_TRUE(paging.next());
    // Next moves the offset on by one limit and keeps the limit: {0, 10} gives {10, 10}. It
    // returns the window without moving to it, which is why it can be called twice here and why
    // set_window follows.
    EXPECT_EQ(*paging.next(), (PageWindow{10, 10}));
    paging.set_window(*paging.next());
    paging.loaded(false);
    EXPECT_FALSE(paging.next()) << "the page held the last rows";
    EXPECT_EQ(paging.previous(), (PageWindow{0, 10}));

    // Off the page grid, previous never goes below the first row.
    paging.set_window({150, 100});
    // 150 - 100 = 50, so going back steps by the limit and does not snap to a multiple of it.
    EXPECT_EQ(paging.previous(), (PageWindow{50, 100}));
    paging.set_window(paging.previous());
    // 50 - 100 would wrap around in unsigned arithmetic; the offset stops at 0 and the limit stays
    // 100.
    EXPECT_EQ(paging.previous(), (PageWindow{0, 100}));
    paging.set_window({0, 100});
    EXPECT_FALSE(paging.can_go_back());

    // Next never overflows 64 bits; a window is capped at what the engines take.
    paging.set_window({kMaxOffset, 100});
    EXPECT_EQ(paging.offset(), kMaxOffset);
    paging.set_window({std::numeric_limits<std::uint64_t>::max(), 0});
    // Both fields are corrected on their own: the offset comes down to kMaxOffset and the limit of
    // 0 goes up to 1.
    EXPECT_EQ(paging.window(), (PageWindow{kMaxOffset, 1}));
    paging.set_limit(0);
    // A new limit also returns to the first row, so the offset drops from kMaxOffset to 0 while
    // the limit of 0 is raised to 1.
    EXPECT_EQ(paging.window(), (PageWindow{0, 1}));
}

// Pages count from 1, so the offset is (page - 1) * limit: page 3 of 100 starts at 200. Page 0 is
// taken as page 1, since 0 - 1 would wrap.
TEST(TableTabPaging, PageOffsetSaturatesAndIsCapped) {
    struct Case {
        std::uint64_t page, limit, offset;
    };
    // The last two cases reach the cap by different ways. The largest page times 10'000 overflows
    // 64 bits and has to saturate. (kMaxOffset - 1) * 2 still fits in 64 bits but lies above
    // kMaxOffset, so a check for overflow alone would let it through.
    const Case cases[] = {
        {0, 100, 0},
        {1, 100, 0},
        {3, 100, 200},
        {std::numeric_limits<std::uint64_t>::max(), 10'000, kMaxOffset},
        {kMaxOffset, 2, kMaxOffset},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_offset(c.page, c.limit), c.offset) << c.page << " x " << c.limit;
}

// The last page is the total divided by the limit, rounded up and never below 1: 250 rows by 100
// give 3, and 0 rows still give "1 / 1". An offset that is a multiple of the limit shows as a page
// number, 300 / 100 + 1 = 4, and any other as its first row, 150 + 1 = 151.
TEST(TableTabPaging, LabelAndLastPageFollowTheOffsetAndTheCount) {
    struct Case {
        std::uint64_t offset, limit;
        std::optional<std::uint64_t> total;
        const char* text;
        std::optional<std::uint64_t> last_page;
        bool last_enabled;
    };
    // The last-page button needs a known total and a window that is not already on the last page.
    // Offset 200 of 250 rows is page 3 of 3, so it is off; offset 100 is page 2, so it is on.
    const Case cases[] = {
        {0, 100, std::nullopt, "Page 1", std::nullopt, false},
        {300, 100, std::nullopt, "Page 4", std::nullopt, false},
        {0, 100, 0, "1 / 1", 1, false},
        {200, 100, 250, "3 / 3", 3, false},
        {100, 100, 250, "2 / 3", 3, true},
        {150, 100, std::nullopt, "From row 151", std::nullopt, false},
        {150, 100, 1000, "From row 151", 10, true},
    };
    for (const auto& c : cases) {
        const auto label = page_label(c.offset, c.limit, c.total);
        EXPECT_EQ(label.text, c.text) << c.offset;
        EXPECT_EQ(label.last_page, c.last_page) << c.offset;
        EXPECT_EQ(label.last_enabled, c.last_enabled) << c.offset;
    }
}

// Spaces around a number, one leading plus and leading zeros are accepted, so " +50" reads as 50
// and "007" as 7. A blank offset means 0, but a blank limit is refused.
TEST(TableTabPaging, LimitAndOffsetTextsAreCheckedLimitFirst) {
    const std::string bad_limit = "Limit must be an integer from 1 to 10000";
    const std::string bad_offset = "Offset must be an integer of 0 or more";
    struct Case {
        const char* limit;
        const char* offset;
        std::optional<PageWindow> window;
        std::string message;
    };
    // The limit "0" with the offset "x" has two faults and reports the limit's. The last two
    // offsets sit on either side of kMaxOffset, 9223372036854775807: one more is refused, not
    // lowered to the cap as set_window does. The 23-digit limit overflows 64 bits and must give
    // the same message as any other bad limit.
    const Case cases[] = {
        {"  +50 ", "", PageWindow{0, 50}, ""},
        {"007", " 300 ", PageWindow{300, 7}, ""},
        {"10000", "+0", PageWindow{0, 10'000}, ""},
        {"0", "x", std::nullopt, bad_limit},
        {"10001", "", std::nullopt, bad_limit},
        {"-5", "", std::nullopt, bad_limit},
        {"5.0", "", std::nullopt, bad_limit},
        {"", "", std::nullopt, bad_limit},
        {"+", "", std::nullopt, bad_limit},
        {"99999999999999999999999", "", std::nullopt, bad_limit},
        {"100", "-1", std::nullopt, bad_offset},
        {"100", "1e3", std::nullopt, bad_offset},
        {"100", "+", std::nullopt, bad_offset},
        {"100", "9223372036854775808", std::nullopt, bad_offset},
        {"100", "9223372036854775807", PageWindow{kMaxOffset, 100}, ""},
    };
    for (const auto& c : cases) {
        const auto window = validate_limit_offset(c.limit, c.offset);
        // A case holds either a window or a message, and the result likewise holds a value or an
        // error.
        if (c.window) {
            ASSERT_TRUE(window) << c.limit << " / " << c.offset << ": " << window.error();
            EXPECT_EQ(*window, *c.window) << c.limit << " / " << c.offset;
        } else {
            ASSERT_FALSE(window) << c.limit << " / " << c.offset;
            EXPECT_EQ(window.error(), c.message) << c.limit << " / " << c.offset;
        }
    }
}

// A bar row: no column for "", enabled unless told otherwise.
FilterRow bar_row(const std::string& column, FilterOperator op, const std::string& value,
                  bool enabled = true) {
    return {0, column.empty() ? std::nullopt : std::optional<std::string>(column), op, value,
            enabled};
}

TEST(TableTabFilterRows, CollectConditionsForEveryArity) {
    // Six rows give five conditions, since the disabled one is dropped. Each operator reads its
    // text in its own way: Eq keeps it as one value, Between and In split it at commas and trim
    // the pieces, IsNull takes no value whatever was typed, and Raw trims the whole text.
    const std::vector<FilterRow> rows{bar_row("name", FilterOperator::Eq, "Ann"),
                                      bar_row("age", FilterOperator::Between, "1, 9"),
                                      bar_row("city", FilterOperator::In, "a, b ,c"),
                                      bar_row("note", FilterOperator::IsNull, "ignored"),
                                      bar_row("skip", FilterOperator::Eq, "x", false),
                                      bar_row("kept", FilterOperator::Raw, "  id > 3 OR id < 1 ")};
    const auto built = collect_conditions(rows);
    ASSERT_TRUE(built) << built.error();
    const std::vector<FilterCondition> expected{
        {"name", {CellValue::from_text("Ann")}, FilterOperator::Eq},
        {"age", {CellValue::from_text("1"), CellValue::from_text("9")}, FilterOperator::Between},
        {"city",
         {CellValue::from_text("a"), CellValue::from_text("b"), CellValue::from_text("c")},
         FilterOperator::In},
        {"note", {}, FilterOperator::IsNull},
        // A raw row's column, kept from before it became raw, is not part of its condition.
        {"", {CellValue::from_text("id > 3 OR id < 1")}, FilterOperator::Raw}};
    // Compares the order too: conditions follow the rows of the bar.
    EXPECT_EQ(*built, expected);
}

// Each row's text checked for its operator: list pieces trimmed with the empty ones dropped, a
// blank row without a column skipped, and the message naming the row's place in the bar
// (disabled rows count).
TEST(TableTabFilterRows, RowTextsAreCheckedForTheirOperator) {
    struct Case {
        std::vector<FilterRow> rows;
        std::vector<std::vector<std::string>> values;  // per condition, when accepted
        std::string message;
    };
    // A blank text is judged together with its column. With a column, Eq "" is a real comparison
    // with the empty string; without one the row is skipped. Eq keeps the spaces in " x ", while
    // the list operators trim. Quotes do not protect a comma, so 'a,b' splits into two pieces that
    // each keep one quote mark. In the three-row case the message says 3 although row 2 is
    // disabled.
    const Case cases[] = {
        {{bar_row("c", FilterOperator::Eq, "")}, {{""}}, ""},
        {{bar_row("", FilterOperator::Eq, "  ")}, {}, ""},
        {{bar_row("c", FilterOperator::Eq, " x ")}, {{" x "}}, ""},
        {{bar_row("c", FilterOperator::In, "a, , b,")}, {{"a", "b"}}, ""},
        {{bar_row("c", FilterOperator::In, " , ,")},
         {},
         "Condition 1: IN needs at least one value (comma-separated)"},
        {{bar_row("c", FilterOperator::In, "'a,b'")}, {{"'a", "b'"}}, ""},
        {{bar_row("c", FilterOperator::Between, "10, 20")}, {{"10", "20"}}, ""},
        {{bar_row("c", FilterOperator::Between, "10")},
         {},
         "Condition 1: BETWEEN needs two values, e.g. 10, 20"},
        {{bar_row("c", FilterOperator::Between, "1,2,3")},
         {},
         "Condition 1: BETWEEN needs two values, e.g. 10, 20"},
        {{bar_row("c", FilterOperator::Eq, "1"), bar_row("c", FilterOperator::Eq, "2", false),
          bar_row("", FilterOperator::Eq, "3")},
         {},
         "Condition 3 has no column selected"},
        {{bar_row("c", FilterOperator::Eq, "1", false)}, {}, ""},
        // A blank raw row is skipped, with or without the column it keeps.
        {{bar_row("", FilterOperator::Raw, " \n "), bar_row("c", FilterOperator::Raw, "")}, {}, ""},
        {{bar_row("", FilterOperator::Raw, " a = 1 ")}, {{"a = 1"}}, ""},
    };
    for (const auto& c : cases) {
        const auto built = collect_conditions(c.rows);
        const std::string trace = c.rows.front().value;
        // An empty message marks a case that must be accepted, possibly with no conditions at all.
        if (!c.message.empty()) {
            ASSERT_FALSE(built) << trace;
            EXPECT_EQ(built.error(), c.message) << trace;
            continue;
        }
        ASSERT_TRUE(built) << trace << ": " << built.error();
        // Stops the test on a wrong count, as the loop below indexes the built conditions by the
        // expected ones.
        ASSERT_EQ(built->size(), c.values.size()) << trace;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            std::vector<std::string> texts;
            for (const auto& v : (*built)[i].values)
                texts.push_back(db::driver::cell_display_text(v));
            EXPECT_EQ(texts, c.values[i]) << trace;
        }
    }
    // A raw text left blank is refused where it is read for its values alone.
    const auto raw = parse_values(FilterOperator::Raw, "  ");
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), "Raw SQL condition is empty");
}

TEST(TableTabModel, FilterAndSortRestartPagingAndForgetTheCount) {
    TableTabModel model({"main", "", "t"}, 0);
    // The model passes its limit through the same clamp, so 0 asks for pages of one row.
    EXPECT_EQ(model.page_request().page_size, 1u);
    model.paging().set_limit(10);
    // A page off the page grid is asked for from its own first row.
    model.paging().set_window({15, 10});
    EXPECT_EQ(model.page_request().offset(), 15u);
    model.count_loaded(42);
    // An offset and a count belong to the condition set they were read with. Under a new filter
    // row 15 may not exist and 42 may be wrong, so both are dropped here.
    model.apply_filter({{"a", {CellValue::from_text("1")}, FilterOperator::Gt}});
    EXPECT_EQ(model.paging().offset(), 0u);
    EXPECT_FALSE(model.row_count());
    EXPECT_TRUE(model.filtered());
    ASSERT_EQ(model.query().conditions.size(), 1u);
    EXPECT_EQ(model.query().conditions[0].column, "a");

    // Moves off the first page again; without this the offset would already be 0 and the check
    // after set_sort would prove nothing.
    model.paging().set_window({10, 10});
    model.set_sort(db::driver::SortSpec{"a", db::driver::SortDirection::Descending});
    EXPECT_EQ(model.page_request().offset(), 0u);
    ASSERT_TRUE(model.page_request().query.sort);
    model.clear_filter();
    EXPECT_FALSE(model.filtered());
}

// Issuing a ticket outdates the ones before it, so an answer that arrives late for an earlier load
// can be told from the newest one's.
TEST(TableTabModel, OnlyTheNewestTicketIsCurrent) {
    LoadTicket tickets;
    const auto first = tickets.issue();
    const auto second = tickets.issue();
    EXPECT_FALSE(tickets.current(first));
    EXPECT_TRUE(tickets.current(second));
}

TEST(TableTabModel, StructureFailureIsKeptUntilRetried) {
    TableTabModel model({"main", "", "t"}, 300);
    // The model starts in Loading before any call, so a new tab does not look failed or loaded.
    EXPECT_EQ(model.structure_state(), StructureState::Loading);
    model.structure_failed("no such table: t");
    EXPECT_EQ(model.structure_state(), StructureState::Failed);
    EXPECT_EQ(model.structure_error(), "no such table: t");
    // A retry clears the message along with the state, so the old error cannot stand beside a load
    // that is running.
    model.structure_started();
    EXPECT_EQ(model.structure_state(), StructureState::Loading);
    EXPECT_TRUE(model.structure_error().empty());
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
