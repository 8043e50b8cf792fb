// The overview page: its figures from table sizes, the texts of counts and byte sizes, and the
// page a content view shows for its SQLite database while no tab is active.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <limits>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/overview/overview_figures.h"
#include "ui/content/overview/overview_page.h"
#include "ui/kit/card.h"

namespace velmo::ui::content::overview {
namespace {

TableSizeRow table(std::string name, std::optional<std::uint64_t> rows, std::optional<std::uint64_t> total = std::nullopt,
                   std::optional<std::uint64_t> data = std::nullopt, std::optional<std::uint64_t> index = std::nullopt) {
    TableSizeRow row;
    row.table = std::move(name);
    row.row_estimate = rows;
    row.total_size = total;
    row.table_size = data;
    row.index_size = index;
    return row;
}

TEST(OverviewFigures, CountsAndBytesAsThePageWritesThem) {
    const std::pair<std::uint64_t, std::string_view> bytes[] = {
        {0, "0 B"},       {1023, "1023 B"},   {1024, "1 KB"},     {1075, "1 KB"},
        {1080, "1.1 KB"}, {1536, "1.5 KB"},   {2047, "2.0 KB"},   {2048, "2 KB"},
        {102400, "100 KB"}, {157286400, "150 MB"}, {std::numeric_limits<std::uint64_t>::max(), "16777216 TB"},
    };
    for (const auto& [value, text] : bytes) EXPECT_EQ(format_bytes(value), text) << value;
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
}

TEST(OverviewFigures, LargestFirstTiesByNameAndSaturatingTotals) {
    const std::vector<TableSizeRow> tables = {
        table("orders", 10, std::nullopt, 2048, 1024), table("order", 10), table("accounts", 10, 1536, 4096),
        table("empty", std::nullopt), table("Zeta", 3), table("big", std::numeric_limits<std::uint64_t>::max())};
    const OverviewFigures figures = overview_figures(tables);
    EXPECT_EQ(figures.table_count, 6u);
    EXPECT_EQ(figures.row_total, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(figures.size_total, 3072u + 1536u);
    EXPECT_EQ(figures.data_total, 2048u + 4096u);
    EXPECT_EQ(figures.index_total, 1024u);
    std::vector<std::string> order;
    for (const auto* row : figures.by_size) order.push_back(row->table);
    EXPECT_EQ(order, (std::vector<std::string>{"big", "accounts", "order", "orders", "Zeta", "empty"}));
    EXPECT_EQ(format_bytes(table_bytes(tables[0])), "3 KB");
    EXPECT_EQ(format_bytes(table_bytes(tables[2])), "1.5 KB");
    EXPECT_FLOAT_EQ(row_ratio(tables[1], 20), 0.5f);
    EXPECT_FLOAT_EQ(row_ratio(tables[3], 20), 0.0f);
    EXPECT_FLOAT_EQ(row_ratio(tables[1], 0), 0.0f);
    EXPECT_FALSE(overview_figures({table("t", 5)}).data_total.has_value());
}

class OverviewView : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        dir_ = std::filesystem::temp_directory_path() / ("velmo-overview-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(opened);
        driver_ = *opened;
        for (const char* sql : {"CREATE TABLE small (n int)", "CREATE TABLE large (n int)",
                                "INSERT INTO large VALUES (1), (2), (3)", "INSERT INTO small VALUES (1)"})
            ASSERT_TRUE(driver_->execute(std::string("main"), sql, 0));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::shared_ptr<db::driver::Driver> driver_;
};

TEST_F(OverviewView, ShowsDashesWhileLoadingThenTheFiguresAndOpensATable) {
    OverviewPage page({"c1", driver_, "main", "main", "SQLite", false});
    page.resize(1000, 700);
    page.show();
    ASSERT_EQ(page.stat_cards().size(), 4u);
    EXPECT_EQ(page.stat_cards()[0]->value()->full_text(), QStringLiteral("\u2014"));
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(page.title()->text(), "main");
    EXPECT_TRUE(page.meta()->text().startsWith("SQLite \u00B7 "));
    ASSERT_EQ(page.stat_cards().size(), 4u);
    EXPECT_EQ(page.stat_cards()[0]->value()->full_text(), "2");
    ASSERT_EQ(page.largest_rows().size(), 2u);
    QSignalSpy opened(&page, &OverviewPage::open_table);
    QTest::mouseClick(page.largest_rows()[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // SQLite estimates rows from its statistics; either way both tables are listed.
    const QString first = opened[0][0].toString();
    EXPECT_TRUE(first == "large" || first == "small") << first.toStdString();
    QSignalSpy asked(&page, &OverviewPage::new_query);
    QTest::mouseClick(page.findChild<QPushButton*>("overview-new-query"), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(OverviewView, TheContentViewShowsItWhileNoTabIsActiveAndKeepsIt) {
    workspace::ChildContext context;
    context.connection_id = "c1";
    ContentView view(context);
    view.resize(1000, 700);
    view.show();
    EXPECT_EQ(view.findChild<OverviewPage*>(), nullptr);
    view.use_session({driver_, "main", "main"});
    auto* page = view.findChild<OverviewPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisibleTo(&view));
    view.new_query_tab();
    EXPECT_FALSE(page->isVisibleTo(&view));
    view.close_active();
    EXPECT_EQ(view.findChild<OverviewPage*>(), page);  // the same page, not a new one
    EXPECT_TRUE(page->isVisibleTo(&view));
    QTest::mouseClick(page->findChild<QPushButton*>("overview-new-query"), Qt::LeftButton);
    EXPECT_EQ(view.tabs().size(), 1u);
}

}  // namespace
}  // namespace velmo::ui::content::overview
