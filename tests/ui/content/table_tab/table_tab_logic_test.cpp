// The table tab's decisions without a window: the page window, filter drafts, the model and the
// engine limits of edits.

#include <gtest/gtest.h>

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
    struct Case {
        std::optional<std::string> engine;
        bool update, remove, insert;
    };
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
        state.structure_loaded = true;
        state.engine = c.engine;
        const auto update = engine_refusal(state, EngineEdit::Update);
        const auto remove = engine_refusal(state, EngineEdit::Delete);
        const auto insert = engine_refusal(state, EngineEdit::Insert);
        EXPECT_EQ(!update, c.update);
        EXPECT_EQ(!remove, c.remove);
        EXPECT_EQ(!insert, c.insert);
        if (update) {
            EXPECT_EQ(update->engine, c.engine.value_or(""));
        }
        state.dialect = db::driver::kDialectPostgres;
        EXPECT_FALSE(engine_refusal(state, EngineEdit::Delete));
    }
}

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
        // A zero page size used to make every page look like it had a successor.
        paging.loaded(0);
        EXPECT_FALSE(paging.has_more()) << wanted;
    }
}

TEST(TableTabPaging, WalksPagesOnlyWhileAFullPageCameBack) {
    Paging paging(10);
    paging.forward();
    EXPECT_EQ(paging.offset(), 0u) << "nothing loaded yet";
    paging.loaded(10);
    paging.forward();
    EXPECT_EQ(paging.offset(), 10u);
    paging.loaded(3);
    paging.forward();
    EXPECT_EQ(paging.offset(), 10u) << "a short page is the last";
    paging.back();
    paging.back();
    EXPECT_EQ(paging.offset(), 0u);
    EXPECT_FALSE(paging.can_go_back());
    paging.set_offset(35);
    EXPECT_EQ(paging.offset(), 30u) << "offsets stay on the page grid";
    paging.set_limit(0);
    EXPECT_EQ(paging.limit(), 1u);
    EXPECT_EQ(paging.offset(), 0u);
}

TEST(TableTabFilterDraft, BuildsConditionsForEveryArity) {
    FilterDraft draft;
    draft.rows = {{"name", FilterOperator::Eq, "Ann", "", true},
                  {"age", FilterOperator::Between, "1", "9", true},
                  {"city", FilterOperator::In, "a, b ,c", "", true},
                  {"note", FilterOperator::IsNull, "ignored", "", true},
                  {"skip", FilterOperator::Eq, "x", "", false}};
    draft.raw_where = "  id > 3 OR id < 1 ";
    const auto built = build_conditions(draft);
    ASSERT_TRUE(built) << built.error();
    const std::vector<FilterCondition> expected{
        {"name", {CellValue::from_text("Ann")}, FilterOperator::Eq},
        {"age", {CellValue::from_text("1"), CellValue::from_text("9")}, FilterOperator::Between},
        {"city",
         {CellValue::from_text("a"), CellValue::from_text("b"), CellValue::from_text("c")},
         FilterOperator::In},
        {"note", {}, FilterOperator::IsNull},
        {"", {CellValue::from_text("id > 3 OR id < 1")}, FilterOperator::Raw}};
    EXPECT_EQ(*built, expected);
}

TEST(TableTabFilterDraft, RowWithoutColumnIsRefusedAndBlankDraftIsEmpty) {
    FilterDraft draft;
    draft.rows = {{"a", FilterOperator::Eq, "1", "", true},
                  {"", FilterOperator::Eq, "1", "", true}};
    const auto built = build_conditions(draft);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "Filter 2: choose a column");

    EXPECT_TRUE((FilterDraft{{{"", FilterOperator::Eq, "", "", false}}, "  \n"}).empty());
    EXPECT_FALSE((FilterDraft{{}, "x = 1"}).empty());
}

TEST(TableTabModel, FilterAndSortRestartPagingAndForgetTheCount) {
    TableTabModel model({"main", "", "t"}, 0);
    EXPECT_EQ(model.page_request().page_size, 1u);
    model.paging().set_limit(10);
    model.paging().loaded(10);
    model.paging().forward();
    model.count_loaded(42);
    ASSERT_TRUE(model.apply_filter({{{"a", FilterOperator::Gt, "1", "", true}}, ""}));
    EXPECT_EQ(model.paging().offset(), 0u);
    EXPECT_FALSE(model.row_count());
    EXPECT_TRUE(model.filtered());

    // A faulty draft leaves the filter in force as it was.
    EXPECT_FALSE(model.apply_filter({{{"", FilterOperator::Gt, "1", "", true}}, ""}));
    ASSERT_EQ(model.query().conditions.size(), 1u);
    EXPECT_EQ(model.query().conditions[0].column, "a");

    model.paging().loaded(10);
    model.paging().forward();
    model.set_sort(db::driver::SortSpec{"a", db::driver::SortDirection::Descending});
    EXPECT_EQ(model.page_request().page, 0u);
    ASSERT_TRUE(model.page_request().query.sort);
    model.clear_filter();
    EXPECT_FALSE(model.filtered());
}

TEST(TableTabModel, OnlyTheNewestTicketIsCurrent) {
    LoadTicket tickets;
    const auto first = tickets.issue();
    const auto second = tickets.issue();
    EXPECT_FALSE(tickets.current(first));
    EXPECT_TRUE(tickets.current(second));
}

TEST(TableTabModel, StructureFailureIsKeptUntilRetried) {
    TableTabModel model({"main", "", "t"}, 300);
    EXPECT_EQ(model.structure_state(), StructureState::Loading);
    model.structure_failed("no such table: t");
    EXPECT_EQ(model.structure_state(), StructureState::Failed);
    EXPECT_EQ(model.structure_error(), "no such table: t");
    model.structure_started();
    EXPECT_EQ(model.structure_state(), StructureState::Loading);
    EXPECT_TRUE(model.structure_error().empty());
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
