// The backup dialog's object list and running page as data: search, group headers, selection,
// the footer's summary, the DuckDB folder name, and the per-object states, fraction and status
// line of a run.

#include "ui/backup_dialog/object_list.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/backup_dialog/progress_states.h"

namespace velmo::ui::backup_dialog {
namespace {

using transfer::backup::BackupContent;
using transfer::backup::FinishedObject;
using namespace std::chrono_literals;

// Fixture for the selection tests. In shop() each object is a name, a view flag and a selected
// flag, so order_totals is the lone view and Order_Items the lone unselected object. The tests
// rely on these positions: groups[0].objects[2] is customers and objects[3] is the view.
class BackupObjectList : public ::testing::Test {
  protected:
    // The expected strings are English text with comma-grouped numbers, so the locale is fixed
    // before each test.
    void SetUp() override { lib::i18n::set_locale("en"); }
    static std::vector<SchemaGroup> shop() {
        return {{"public",
                 {{"orders", false, true},
                  {"Order_Items", false, false},
                  {"customers", false, true},
                  {"order_totals", true, true}}},
                {"sales", {{"regions", false, true}}}};
    }
};

TEST_F(BackupObjectList, SearchMatchesObjectNamesOnlyTrimmedAndCaseless) {
    const auto groups = shop();
    // Returns the matching names in list order across both groups, so the comparisons below check
    // order as well as membership.
    const auto names = [&](const QString& text) {
        std::vector<std::string> found;
        for (const auto& group : groups)
            for (const auto& object : group.objects)
                if (matches(object, search_query(text))) found.push_back(object.name);
        return found;
    };
    // The match ignores case on both sides: "ORD" finds "orders" and "Order_Items" alike.
    EXPECT_EQ(names("ORD"), (std::vector<std::string>{"orders", "Order_Items", "order_totals"}));
    EXPECT_EQ(names("  Ord  "), names("ord"));
    EXPECT_TRUE(names("public").empty()) << "schema names are not searched";
    // An empty search hides nothing: four objects in public plus one in sales.
    EXPECT_EQ(names("").size(), 5u);
    // The result holds indices into groups, so sales comes back as 1 even though it is the first
    // group shown.
    EXPECT_TRUE(shown_groups(groups, search_query("region")) == std::vector<std::size_t>{1});
}

TEST_F(BackupObjectList, GroupHeaderCountsTheGroupAndChecksTheVisibleObjects) {
    auto groups = shop();
    const QString query = search_query("ord");
    // Visible: orders (chosen), Order_Items (not), order_totals (chosen): partly checked.
    auto header = group_header(groups[0], BackupContent::StructureAndData, query);
    EXPECT_EQ(header.check, CheckState::Partial);
    // The counts ignore the search while the check mark follows it. Hidden customers is still
    // counted, giving orders, customers and order_totals out of four.
    EXPECT_EQ(header.selected, 3u);
    EXPECT_EQ(header.total, 4u);
    // A bulk change reaches only objects that match the search inside the named schema; the two
    // flags checked below must survive it.
    set_selected(groups, BackupContent::StructureAndData, std::string("public"), query, false);
    EXPECT_EQ(group_header(groups[0], BackupContent::StructureAndData, query).check,
              CheckState::Unchecked);
    EXPECT_TRUE(groups[0].objects[2].selected) << "customers is hidden by the search";
    EXPECT_TRUE(groups[1].objects[0].selected) << "another schema";
    // Checking the header again also selects Order_Items, which started unselected, so the mark
    // becomes Checked and not Partial.
    set_selected(groups, BackupContent::StructureAndData, std::string("public"), query, true);
    EXPECT_EQ(group_header(groups[0], BackupContent::StructureAndData, query).check,
              CheckState::Checked);
}

TEST_F(BackupObjectList, DataOnlyLeavesViewsOutOfCountsAndKeepsTheirFlags) {
    auto groups = shop();
    const auto header = group_header(groups[0], BackupContent::DataOnly, QString());
    // The view order_totals drops out of both numbers: three tables remain, of which orders and
    // customers are selected.
    EXPECT_EQ(header.total, 3u);
    EXPECT_EQ(header.selected, 2u);
    // With no schema given the change covers every group, so regions is cleared as well.
    set_selected(groups, BackupContent::DataOnly, std::nullopt, QString(), false);
    EXPECT_TRUE(groups[0].objects[3].selected) << "the view keeps its flag";
    // The view's flag is still set, but a view is not eligible for a data-only backup, and a
    // schema with nothing to back up yields no entry.
    EXPECT_TRUE(selections(groups, BackupContent::DataOnly).empty());
    // Once the content includes structure, the kept flag counts again: public returns with its
    // view, while sales stays out because regions was cleared.
    EXPECT_EQ(selections(groups, BackupContent::StructureOnly).size(), 1u);
    EXPECT_EQ(eligible_matches(groups, BackupContent::DataOnly, search_query("totals")), 0u);
    EXPECT_EQ(eligible_matches(groups, BackupContent::StructureOnly, search_query("totals")), 1u);
}

TEST_F(BackupObjectList, APreferredSchemaChoosesOnlyItsObjects) {
    auto groups = shop();
    prefer_schema(groups, "sales");
    const auto chosen = selections(groups, BackupContent::StructureAndData);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].schema, "sales");
    auto other = shop();
    prefer_schema(other, "audit");  // a schema with nothing listed
    // Preferring a schema that is not in the list clears the whole selection instead of leaving
    // the earlier one in place.
    EXPECT_TRUE(selections(other, BackupContent::StructureAndData).empty());
    EXPECT_EQ(drop_view_names({"a", "v", "b"}, {"v"}), (std::vector<std::string>{"a", "b"}));
}

TEST_F(BackupObjectList, SummaryLineByEngineAndEstimate) {
    const std::vector<transfer::backup::SchemaSelection> chosen = {
        {"public", {"orders", "customers"}, {"order_totals"}}, {"sales", {"regions"}, {}}};
    // The first flag decides whether the schema count is added. The three tables are orders,
    // customers and regions, summed across both schemas.
    EXPECT_EQ(summary_line(chosen, true, std::nullopt).toStdString(),
              "3 tables and 1 views selected in 2 schemas");
    EXPECT_EQ(summary_line(chosen, false, std::nullopt).toStdString(),
              "3 tables and 1 views selected");
    // An empty size table differs from none at all: it still prints the estimate, with zero
    // totals, whereas std::nullopt leaves that part out.
    EXPECT_EQ(summary_line(chosen, true, TableSizes{}).toStdString(),
              "3 tables and 1 views selected in 2 schemas · about 0 rows · 0 B");
    // Sizes are keyed by schema and name, so other.orders must not count towards public.orders. A
    // missing half adds nothing: 1,200 + 300,000 rows make 301,200, and 1,024 + 512 bytes make 1.5
    // KB.
    const TableSizes sizes = {{{"public", "orders"}, {1200, 1024}},
                              {{"public", "customers"}, {std::nullopt, 512}},
                              {{"sales", "regions"}, {300000, std::nullopt}},
                              {{"other", "orders"}, {999, 999}}};
    EXPECT_EQ(summary_line(chosen, false, sizes).toStdString(),
              "3 tables and 1 views selected · about 301,200 rows · 1.5 KB");
}

TEST_F(BackupObjectList, FolderNamesAreCheckedAndDefaultToTheDateAndTime) {
    // Surrounding spaces are trimmed first, so a blank name counts as empty. Separators and colons
    // are refused, as are exactly "." and "..", while "..." passes as an ordinary name.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"  mybackup  ", "mybackup"},  {"", std::nullopt},     {"   ", std::nullopt},
        {".", std::nullopt},           {"..", std::nullopt},   {"a/b", std::nullopt},
        {"c:", std::nullopt},          {"a\\b", std::nullopt}, {"...", "..."},
        {"shop-backup", "shop-backup"}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(valid_folder_name(text), expected) << text;
    const auto at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 30} + 9h + 5min + 7s;
    EXPECT_EQ(default_folder_name("shop", at), "shop-backup-20261230-090507");
    // A time before the epoch is clamped to it, so the name keeps its fixed date and time form.
    EXPECT_EQ(default_folder_name("shop", std::chrono::system_clock::time_point{} - 1h),
              "shop-backup-19700101-000000");
}

class BackupProgressStates : public BackupObjectList {
  protected:
    // No entry has a row estimate, so the status texts below depend on the snapshot alone.
    const std::vector<BackupPlanEntry> plan_ = {{"orders", false, std::nullopt},
                                                {"customers", false, std::nullopt},
                                                {"v", true, std::nullopt}};
    // Derives the object states and the routines state from the same snapshot before building the
    // line, so the two cannot disagree.
    QString status(const progress::Snapshot& snapshot, bool cancelling = false) const {
        const auto states = progress::object_states(plan_, snapshot);
        return progress::status_line(plan_, states, progress::extras_state(plan_, snapshot),
                                     snapshot, cancelling, false);
    }
};

TEST_F(BackupProgressStates, StatusLineFollowsTheRunThroughItsRoutines) {
    EXPECT_EQ(status({std::nullopt, 0, {}, 0}).toStdString(), "Preparing…");
    // A snapshot holds the current object, its rows so far, the finished objects and the total.
    // The total of 5 is the three planned objects plus two routines.
    const progress::Snapshot first{"orders", 1234, {}, 5};
    EXPECT_EQ(status(first).toStdString(), "Object 1 of 3 · 1,234 rows written");
    // Cancelling takes precedence over the progress text for the same snapshot.
    EXPECT_EQ(status(first, true).toStdString(), "Cancelling…");
    const std::vector<FinishedObject> listed = {
        {"orders", 1s, 10}, {"customers", 1s, 20}, {"v", 1s, 0}};
    // "calc" is not in the plan and all planned objects are finished, so it is taken as a routine.
    const progress::Snapshot routine{"calc", 0, listed, 5};
    EXPECT_EQ(status(routine).toStdString(),
              "Writing stored procedures, functions and events · 0 written");
    auto extras = progress::extras_state(plan_, routine);
    EXPECT_EQ(extras.stage, progress::Stage::Running);
    EXPECT_EQ(extras.count, 0u);
    auto all = listed;
    all.push_back({"calc", 1s, 0});
    all.push_back({"tidy", 1s, 0});
    const progress::Snapshot done{std::nullopt, 0, all, 5};
    extras = progress::extras_state(plan_, done);
    EXPECT_EQ(extras.stage, progress::Stage::Done);
    // Five finished objects less the three in the plan leave two routines. The status line still
    // counts planned objects, hence "3 of 3".
    EXPECT_EQ(extras.count, 2u);
    EXPECT_EQ(status(done).toStdString(), "3 of 3 objects done");
    // A total equal to the list: the routines row is done from the start.
    EXPECT_EQ(progress::extras_state(plan_, {std::nullopt, 0, {}, 3}).stage, progress::Stage::Done);
}

TEST_F(BackupProgressStates, SameNamedObjectsAreClaimedInOrder) {
    const std::vector<BackupPlanEntry> plan = {{"t", false, std::nullopt},
                                               {"t", true, std::nullopt}};
    // The finished "t" claims the first entry, so the current "t" falls to the second. "x" matches
    // no entry and must not disturb either.
    const auto states = progress::object_states(plan, {"t", 7, {{"t", 2s, 5}, {"x", 1s, 1}}, 3});
    EXPECT_EQ(states[0].stage, progress::Stage::Done);
    EXPECT_EQ(states[0].rows, 5u);
    EXPECT_EQ(states[1].stage, progress::Stage::Running);
    EXPECT_EQ(states[1].rows, 7u);
}

TEST_F(BackupProgressStates, FractionGoesByRowEstimatesWhenEveryObjectHasOne) {
    std::vector<BackupPlanEntry> plan = {{"a", false, 100}, {"b", false, 300}};
    const progress::Snapshot snapshot{"b", 150, {{"a", 1s, 100}}, 2};
    const auto states = progress::object_states(plan, snapshot);
    // Weighted by rows: 100 finished plus 150 of the current object, out of 400 estimated, is
    // 0.625.
    EXPECT_FLOAT_EQ(*progress::overall_fraction(plan, states, snapshot), 0.625f);
    plan[1].estimate.reset();
    // One missing estimate switches the whole fraction to counting objects: one finished of two,
    // with the 150 running rows ignored.
    EXPECT_FLOAT_EQ(*progress::overall_fraction(plan, states, snapshot), 0.5f);
    // With a total of zero there is no fraction at all, rather than 0.
    EXPECT_FALSE(progress::overall_fraction(plan, states, {std::nullopt, 0, {}, 0}));
}

TEST_F(BackupProgressStates, RowTextsByStateAndKind) {
    const QString view = "View definition";
    const BackupPlanEntry big{"t", false, 1000};
    auto running = progress::object_row_text(big, {progress::Stage::Running, 1500, {}}, view);
    EXPECT_EQ(running.text.toStdString(), "1,500 / 1,000 rows");
    // Estimates can be too low: the text shows the real 1,500 rows, but the fraction is capped at
    // 1.
    EXPECT_FLOAT_EQ(running.fraction.value_or(0), 1.0f);
    EXPECT_EQ(progress::object_row_text(big, {}, view).text.toStdString(), "about 1,000 rows");
    EXPECT_TRUE(progress::object_row_text({"t", false, std::nullopt}, {}, view).text.isEmpty());
    EXPECT_EQ(progress::object_row_text({"t", false, 0}, {}, view).text.toStdString(),
              "about 0 rows");
    // A zero estimate is shown while waiting, but once running it gives no ratio, so the row falls
    // back to a plain count without a fraction.
    const auto unestimated =
        progress::object_row_text({"t", false, 0}, {progress::Stage::Running, 3, {}}, view);
    EXPECT_EQ(unestimated.text.toStdString(), "3 rows written");
    EXPECT_FALSE(unestimated.fraction);
    // The unrounded duration picks the format: 59.96 s is under a minute and rounds to "60.0s",
    // while exactly 60 s below becomes "1m 0s".
    EXPECT_EQ(
        progress::object_row_text({"t", false, 5}, {progress::Stage::Done, 1234, 59960ms}, view)
            .text.toStdString(),
        "1,234 rows · 60.0s");
    EXPECT_EQ(progress::object_row_text({"t", false, 5}, {progress::Stage::Done, 1, 60s}, view)
                  .text.toStdString(),
              "1 rows · 1m 0s");
    // A finished view shows the text passed in by the caller instead of a row count and a
    // duration.
    EXPECT_EQ(
        progress::object_row_text({"v", true, std::nullopt}, {progress::Stage::Done, 0, 1s}, view)
            .text,
        view);
}

}  // namespace
}  // namespace velmo::ui::backup_dialog
