// The bottom bar's row range, load time and structure summary texts, and the export hand-off's
// request.

#include "ui/content/table_tab/bottom_bar_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "ui/content/table_tab/export_request.h"

namespace velmo::ui::content::table_tab {
namespace {

// Checks the functions that turn numbers and table options into the bottom bar's texts and form,
// then the one that builds an export request from a grid query. They are called directly with
// tables of inputs and expected results, so no widget is made. Tests that compare translated words
// set the English locale first.
TEST(TableTabBottomBar, RowRangeAndTotals) {
    lib::i18n::set_locale("en");
    EXPECT_EQ(rows_range_text(0, 300, 1234), "Rows 1–300 of 1234");
    // The range runs from offset + 1 to offset + rows, here 300 + 1 to 300 + 300. Without a total
    // the "of" part is left out.
    EXPECT_EQ(rows_range_text(300, 300, std::nullopt), "Rows 301–600");
    // A page without rows has no range to name, whatever its offset.
    EXPECT_EQ(rows_range_text(300, 0, std::nullopt), "0 rows");
    EXPECT_EQ(rows_range_text(0, 0, 0), "0 rows of 0");
}

TEST(TableTabBottomBar, ElapsedLabelMillisecondsThenSeconds) {
    // Times are in nanoseconds. Below one second the milliseconds are cut off, not rounded, so
    // 999'999'999 stays "999 ms" and never reads as 1000. From one second on there are two
    // decimals, rounded: 1.995 becomes "2.00 s".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 ms"},
        {125'000'000, "125 ms"},
        {999'999'999, "999 ms"},
        {1'250'000'000, "1.25 s"},
        {61'000'000'000, "61.00 s"},
        {1'995'000'000, "2.00 s"},
    };
    for (const auto& [ns, text] : cases) EXPECT_EQ(elapsed_label(ns), text) << ns;
}

TEST(TableTabBottomBar, StructureSummaryLeavesOutWhatIsAbsent) {
    lib::i18n::set_locale("en");
    using db::driver::TableOptions;
    struct Case {
        TableOptions options;
        const char* summary;
    };
    TableOptions mysql;
    mysql.engine = "InnoDB";
    mysql.charset = "utf8mb4";
    mysql.collation = "utf8mb4_general_ci";
    mysql.auto_increment = 42;
    TableOptions clickhouse;
    clickhouse.engine = "MergeTree";
    clickhouse.order_by = "(id, ts)";
    TableOptions charset_only;
    charset_only.charset = "latin1";
    // The collation stands in for the charset when both are set, so "utf8mb4" alone is not listed
    // for the first case. The charset shows only when there is no collation.
    const Case cases[] = {
        {mysql, "InnoDB · utf8mb4_general_ci · Auto Increment: 42"},
        {clickhouse, "MergeTree · ORDER BY (id, ts)"},
        {charset_only, "latin1"},
        {TableOptions{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(structure_summary(c.options), c.summary);
}

TEST(TableTabBottomBar, FormByMeasuredWidth) {
    // At scale 1 the bar is compact below 1175 and also narrow below 944. The scale multiplies
    // both limits: at 2 they are 2350 and 1888, so 1887 is narrow. A width of zero or less gives
    // the full form.
    const struct {
        double width;
        bool compact, narrow;
        double scale = 1;
    } cases[] = {{0, false, false},
                 {-1, false, false},
                 {1175, false, false},
                 {1174.5, true, false},
                 {944, true, false},
                 {943, true, true},
                 {1, true, true},
                 // A larger text needs a wider bar for each form.
                 {2000, true, false, 2},
                 {2350, false, false, 2},
                 {1887, true, true, 2},
                 {0, false, false, 2}};
    for (const auto& c : cases) {
        const BottomBarForm form = bottom_bar_form(c.width, c.scale);
        EXPECT_EQ(form.compact, c.compact) << c.width << " at " << c.scale;
        EXPECT_EQ(form.narrow, c.narrow) << c.width << " at " << c.scale;
    }
}

TEST(TableTabExport, FilterTravelsOnlyWhenThereIsOne) {
    const storage::testing::TempFolder scratch;
    const auto file = scratch / "export.sqlite";
    std::ofstream(file).close();
    auto driver = db::sqlite::SqliteDriver::create(file.string());
    ASSERT_TRUE(driver) << driver.error().display();
    // The file is gone before a request is built, so the checks rest on the driver object and not
    // on a database that holds a table t.
    std::filesystem::remove(file);
    db::driver::GridQuery query;
    // Without a driver or a table name there is no request. The empty third argument is no
    // obstacle, as the plain request shows.
    EXPECT_FALSE(export_request(nullptr, "main", "", "t", query));
    EXPECT_FALSE(export_request(*driver, "main", "", "", query));
    auto plain = export_request(*driver, "main", "", "t", query);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->filter);
    EXPECT_EQ(plain->dialect, db::driver::kDialectSqlite);
    // A sort alone is a filter to export with.
    query.sort = db::driver::SortSpec{"id", db::driver::SortDirection::Descending};
    const auto sorted = export_request(*driver, "main", "", "t", query);
    ASSERT_TRUE(sorted && sorted->filter);
    EXPECT_EQ(sorted->filter->sort, query.sort);
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
