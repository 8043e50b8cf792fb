// The overview page: its figures from table sizes, the texts of counts and byte sizes, and the
// page a content view shows for its SQLite database while no tab is active.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/file_drivers.h"
#include "support/follows_keymap.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/app_state/connection_list.h"
#include "ui/content/content_view.h"
#include "ui/content/overview/er_thumb.h"
#include "ui/content/overview/overview_figures.h"
#include "ui/content/overview/overview_page.h"
#include "ui/content/overview/overview_sections.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/kit/action_row.h"
#include "ui/kit/baseline_row.h"
#include "ui/kit/card.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::overview {
namespace {

// Checks the overview page from its helper functions up to its place inside a content view. The
// first tests hand made-up table sizes, history entries and dialects to those functions and
// compare the results. The view tests work on a small database file, build a page from an
// OverviewSource and wait for its loaded signal, because the figures arrive only after the page
// exists. Clicks and keys are then judged by the signals the page sends, or by the tabs that open
// when a ContentView hosts it.
TableSizeRow table(std::string name, std::optional<std::uint64_t> rows,
                   std::optional<std::uint64_t> total = std::nullopt,
                   std::optional<std::uint64_t> data = std::nullopt,
                   std::optional<std::uint64_t> index = std::nullopt) {
    TableSizeRow row;
    row.table = std::move(name);
    row.row_estimate = rows;
    row.total_size = total;
    row.table_size = data;
    row.index_size = index;
    return row;
}

// Units step by 1024, and a decimal appears only where it says something: 1075 bytes are 1.0498 KB
// and read "1 KB", 1080 bytes are 1.055 KB and read "1.1 KB". 2047 falls just short of 2 KB and
// shows "2.0 KB", while an exact 2048 shows "2 KB". The largest 64-bit value is 2 to the 24th TB,
// the last unit there is.
TEST(OverviewFigures, CountsAndBytesAsThePageWritesThem) {
    const std::pair<std::uint64_t, std::string_view> bytes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1075, "1 KB"},
        {1080, "1.1 KB"},
        {1536, "1.5 KB"},
        {2047, "2.0 KB"},
        {2048, "2 KB"},
        {102400, "100 KB"},
        {157286400, "150 MB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216 TB"},
    };
    for (const auto& [value, text] : bytes) EXPECT_EQ(format_bytes(value), text) << value;
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
}

TEST(OverviewFigures, LargestFirstTiesByNameAndSaturatingTotals) {
    // Every branch has a row here: data and index without a total, no sizes at all, a total that
    // differs from the data size, an unknown row count, and a count at the 64-bit limit.
    const std::vector<TableSizeRow> tables = {
        table("orders", 10, std::nullopt, 2048, 1024),
        table("order", 10),
        table("accounts", 10, 1536, 4096),
        table("empty", std::nullopt),
        table("Zeta", 3),
        table("big", std::numeric_limits<std::uint64_t>::max())};
    const OverviewFigures figures = overview_figures(tables);
    EXPECT_EQ(figures.table_count, 6u);
    // The limit plus 33 further rows stays at the limit instead of wrapping round to a small
    // number.
    EXPECT_EQ(figures.row_total, std::numeric_limits<std::uint64_t>::max());
    // "orders" has no total, so its data and index sizes are added, 2048 + 1024 = 3072. "accounts"
    // reports a total of 1536, which is taken as it is although its data size is larger. The data
    // and index totals are summed on their own.
    EXPECT_EQ(figures.size_total, 3072u + 1536u);
    EXPECT_EQ(figures.data_total, 2048u + 4096u);
    EXPECT_EQ(figures.index_total, 1024u);
    // The order follows the row estimates, not the bytes: "accounts" with 1.5 KB stands before
    // "orders" with 3 KB. The three tables with 10 rows are sorted by name, and the one with an
    // unknown count comes last.
    std::vector<std::string> order;
    for (const auto* row : figures.by_size) order.push_back(row->table);
    EXPECT_EQ(order,
              (std::vector<std::string>{"big", "accounts", "order", "orders", "Zeta", "empty"}));
    EXPECT_EQ(format_bytes(table_bytes(tables[0]).value_or(0)), "3 KB");
    EXPECT_EQ(format_bytes(table_bytes(tables[2]).value_or(0)), "1.5 KB");
    // 10 of 20 rows fill half the bar. An unknown count gives an empty bar, and so does a largest
    // count of 0, which would otherwise be a division by zero.
    EXPECT_FLOAT_EQ(row_ratio(tables[1], 20), 0.5f);
    EXPECT_FLOAT_EQ(row_ratio(tables[3], 20), 0.0f);
    EXPECT_FLOAT_EQ(row_ratio(tables[1], 0), 0.0f);
    // If no table reports a size the total is absent, not 0, which is what lets the page tell a
    // dash from "0 B".
    EXPECT_FALSE(overview_figures({table("t", 5)}).data_total.has_value());
    EXPECT_FALSE(overview_figures({table("t", 5)}).size_total.has_value());
    EXPECT_FALSE(table_bytes(tables[1]).has_value());
}

// A size is a dash only where the engine gave none; an engine that reports 0, or a database with
// no table at all, shows "0 B".
TEST(OverviewFigures, OnlyAnUnknownSizeIsLeftOut) {
    // The last case mixes both kinds: the table without a size is passed over and the known 8
    // bytes still make a total. The third shows that a data size of 0 alone counts as known.
    const std::pair<std::vector<TableSizeRow>, std::optional<std::uint64_t>> cases[] = {
        {{}, 0},
        {{table("t", 0, 0)}, 0},
        {{table("t", 0, std::nullopt, 0)}, 0},
        {{table("t", 5)}, std::nullopt},
        {{table("t", 5), table("u", 1, 8)}, 8},
    };
    for (const auto& [tables, total] : cases)
        EXPECT_EQ(overview_figures(tables).size_total, total) << tables.size();
}

TEST(OverviewSections, TheSummaryLineSkipsBlankAndCommentLines) {
    // The line is trimmed, carriage returns included. A statement made only of comments falls back
    // on its first comment line, so the row is not blank; text with nothing but white space gives
    // an empty line.
    const std::pair<const char*, const char*> cases[] = {
        {"-- chart: bar\n  SELECT name FROM t;\n", "SELECT name FROM t;"},
        {"\r\n\n  SELECT 1  \r\nFROM t", "SELECT 1"},
        {"-- first note\n-- second note\n", "-- first note"},
        {"   \n\t\n", ""},
        {"", ""},
    };
    for (const auto& [sql, line] : cases)
        EXPECT_EQ(summary_line(QString::fromUtf8(sql)), QString::fromUtf8(line)) << sql;
}

// Builds one history entry. `at` is in seconds since the epoch, which matters where the page turns
// it into an age.
library::HistoryEntry ran(std::string connection, std::string sql, std::uint64_t at,
                          std::string database = "main") {
    library::HistoryEntry entry;
    entry.connection_id = std::move(connection);
    entry.database = std::move(database);
    entry.sql = std::move(sql);
    entry.executed_at = at;
    return entry;
}

TEST(OverviewSections, RecentQueriesAreTheNewestDistinctOnesOfTheConnection) {
    // Newest first, as the library keeps them.
    const std::vector<library::HistoryEntry> history = {
        ran("other", "SELECT 'newer but elsewhere'", 100),
        ran("c1", "SELECT 1", 90),
        ran("c1", "  SELECT 1\n", 89),  // the same statement but for white space
        ran("c1", "select 1", 88),      // letter case makes another statement
        ran("c1", "-- note\nSELECT 2 FROM a_table_with_a_long_name", 87, "other_db"),
        ran("c1", "SELECT 3", 86),
        ran("c1", "SELECT 4", 85),
        ran("c1", "SELECT 5", 84),
    };
    // Of the eight entries one belongs to another connection and one repeats "SELECT 1" but for
    // blanks. Six remain and the list stops at five, so "SELECT 5" is left out. The entry from
    // another database of the same connection is kept.
    const auto recent = recent_queries(history, "c1");
    std::vector<std::string> sql;
    for (const auto& query : recent) sql.push_back(query.sql);
    EXPECT_EQ(sql, (std::vector<std::string>{"SELECT 1", "select 1",
                                             "-- note\nSELECT 2 FROM a_table_with_a_long_name",
                                             "SELECT 3", "SELECT 4"}));
    ASSERT_EQ(recent.size(), 5u);
    // The summary skips the comment line, and the title is that summary cut after 24 characters,
    // here in the middle of the table name. The full statement stays in `sql`.
    EXPECT_EQ(recent[2].summary, "SELECT 2 FROM a_table_with_a_long_name");
    EXPECT_EQ(recent[2].title, "SELECT 2 FROM a_table_wi");
    EXPECT_EQ(recent[0].title, "SELECT 1");
    // Of two equal statements the newer one stands for both, so the time is 90 and not 89.
    EXPECT_EQ(recent[0].executed_at, 90u);
    // Characters, not bytes, make the title.
    const auto wide = recent_queries({ran("c1",
                                          "SELECT "
                                          "'\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                          "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9'",
                                          1)},
                                     "c1");
    ASSERT_EQ(wide.size(), 1u);
    // Each é takes two bytes in UTF-8, so a cut at 24 bytes would leave fewer characters than
    // this.
    EXPECT_EQ(wide[0].title.size(), 24);
    // An unknown connection gives an empty list, not the history of the others.
    EXPECT_TRUE(recent_queries(history, "nobody").empty());
}

TEST(OverviewSections, TourActionsAndTheErButtonFollowTheEngine) {
    using namespace db::driver;
    // The tour needs three things: it was not closed, the engine has an SQL dialect, and the
    // connection id is exactly the sample's. An id that merely starts the same way does not count.
    EXPECT_TRUE(tour_shown(false, kDialectSqlite, "velmo-sample"));
    EXPECT_TRUE(tour_shown(false, kDialectPostgres, "velmo-sample"));
    EXPECT_FALSE(tour_shown(true, kDialectSqlite, "velmo-sample"));
    EXPECT_FALSE(tour_shown(false, kDialectNone, "velmo-sample"));
    EXPECT_FALSE(tour_shown(false, kDialectSqlite, "velmo-sample-copy"));

    // Reduces the rows to their ids, so that a whole list with its order can be compared at once.
    const auto ids = [](SqlDialect dialect, bool read_only) {
        std::vector<std::string> out;
        for (const auto& row : action_rows(dialect, read_only)) out.emplace_back(row.id);
        return out;
    };
    const std::vector<std::string> sql = {"overview-action-new-query", "overview-action-open-table",
                                          "overview-action-backup", "overview-action-restore"};
    EXPECT_EQ(ids(kDialectPostgres, false), sql);
    // Restore writes, so a read-only connection loses it; it is the last of the four, hence end()
    // - 1.
    EXPECT_EQ(ids(kDialectPostgres, true), (std::vector<std::string>(sql.begin(), sql.end() - 1)));
    // A DuckDB file is backed up from the backup and restore window.
    EXPECT_EQ(ids(kDialectDuckDb, false), (std::vector<std::string>(sql.begin(), sql.end() - 2)));
    // With neither backup nor restore on offer, being read-only takes nothing more away.
    EXPECT_EQ(ids(kDialectDuckDb, true), (std::vector<std::string>(sql.begin(), sql.end() - 2)));
    // Without an SQL dialect the page has a list of its own, with collections and the server
    // status, and read-only removes one row from it.
    EXPECT_EQ(action_rows(kDialectNone, false).size(), 7u);
    EXPECT_EQ(action_rows(kDialectNone, true).size(), 6u);
    EXPECT_STREQ(action_rows(kDialectNone, false)[1].label_key, "table.overview.open_collection");
    EXPECT_STREQ(action_rows(kDialectNone, false)[2].action, "content_tabs::ShowServerStatus");

    // The second argument hides the button even for an engine that has one. Engines without an SQL
    // dialect and ClickHouse never show it.
    EXPECT_TRUE(shows_er_button(kDialectMySql, false));
    EXPECT_FALSE(shows_er_button(kDialectMySql, true));
    EXPECT_FALSE(shows_er_button(kDialectNone, false));
    EXPECT_FALSE(shows_er_button(kDialectClickHouse, false));
}

// Gives each test a fresh SQLite file with two tables and a source that points at it.
class OverviewView : public ::testing::Test {
  protected:
    void SetUp() override {
        // Many checks compare English texts, so the language must not be left over from another
        // test.
        lib::i18n::set_locale("en");
        // The file is created empty beforehand; SQLite takes an empty file as a new database.
        std::ofstream(dir_ / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(opened);
        driver_ = *opened;
        // Three rows in one table and one in the other, and no foreign keys, so a relationship
        // card appears only in tests that add some.
        for (const char* sql :
             {"CREATE TABLE small (n int)", "CREATE TABLE large (n int)",
              "INSERT INTO large VALUES (1), (2), (3)", "INSERT INTO small VALUES (1)"})
            ASSERT_TRUE(driver_->execute(std::string("main"), sql, 0));
    }
    // Each page gets its own source over the shared driver. The connection id decides about the
    // tour and selects the history; no query library is set, so tests that need one add it.
    OverviewSource source(std::string connection_id) const {
        OverviewSource source;
        source.connection_id = std::move(connection_id);
        source.driver = driver_;
        source.database = "main";
        source.schema = "main";
        source.kind_label = "SQLite";
        return source;
    }
    // Two tables joined by two foreign keys, for the relationship card.
    void add_two_keys() {
        // Both keys lead from child to parent. Together with the two tables from SetUp the page
        // then counts four tables and two foreign keys.
        for (const char* sql :
             {"CREATE TABLE parent (id integer PRIMARY KEY)",
              "CREATE TABLE child (id integer PRIMARY KEY, parent_id integer REFERENCES "
              "parent(id), other_id integer REFERENCES parent(id))"})
            ASSERT_TRUE(driver_->execute(std::string("main"), sql, 0));
    }

    storage::testing::TempFolder scratch_;
    // A reference into scratch_, which is why scratch_ is declared before it.
    const std::filesystem::path& dir_ = scratch_.path();
    // Declared last and so released first: the fixture lets go of the database before the folder
    // is removed.
    std::shared_ptr<db::driver::Driver> driver_;
};

TEST_F(OverviewView, ShowsDashesWhileLoadingThenTheFiguresAndOpensATable) {
    OverviewPage page(source("c1"));
    page.resize(1000, 700);
    page.show();
    // The four cards are there from the start with dashes in them, so the layout does not jump
    // when the figures come.
    ASSERT_EQ(page.stat_cards().size(), 4u);
    EXPECT_EQ(page.stat_cards()[0]->value()->full_text(), QStringLiteral("\u2014"));
    // Attaching the spy after show() is early enough, as the result of the load comes through the
    // event loop, which has not run since the page was built.
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(page.title()->text(), "main");
    EXPECT_TRUE(page.meta()->text().startsWith("SQLite \u00B7 "));
    ASSERT_EQ(page.stat_cards().size(), 4u);
    // The first card counts tables, and the second, checked further down with DuckDB, counts rows.
    EXPECT_EQ(page.stat_cards()[0]->value()->full_text(), "2");
    ASSERT_EQ(page.largest_rows().size(), 2u);
    QSignalSpy opened(&page, &OverviewPage::open_table);
    QTest::mouseClick(page.largest_rows()[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // SQLite estimates rows from its statistics; either way both tables are listed.
    const QString first = opened[0][0].toString();
    EXPECT_TRUE(first == "large" || first == "small") << first.toStdString();
    // The key of New Query stands in a badge inside the button, not in its label.
    auto* new_query = page.findChild<QPushButton*>("overview-new-query");
    EXPECT_EQ(new_query->text(), "New Query");
    // The badge is a label inside the button, so it is searched below the button and not in the
    // whole page.
    auto* key = new_query->findChild<QLabel*>("overview-new-query-key");
    ASSERT_NE(key, nullptr);
    // The key reads differently on each platform, so the expected text comes from the same
    // formatter and is not written out.
    EXPECT_EQ(key->text().toStdString(), shortcuts::display_keystroke("secondary-t"));
    // The badge names the key as bound, also after a rebind while it is shown.
    velmo::test::expect_texts_follow_keymap(
        {{"tabs.new_query", "alt-f2", [key] { return key->text(); }}});
    QSignalSpy asked(&page, &OverviewPage::new_query);
    QTest::mouseClick(new_query, Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
}

// DuckDB knows its tables' rows but not their bytes: the page says so with a dash, not "0 B".
TEST_F(OverviewView, ASizeTheEngineDoesNotKnowIsADash) {
    // A second database next to the SQLite one; only the driver and the engine's name in the
    // source are replaced.
    const auto duck = content::testing::duckdb_file_driver(dir_ / "db.duckdb");
    ASSERT_NE(duck, nullptr);
    auto table = duck->execute(std::string("main"), "CREATE TABLE t AS SELECT 1 AS n", 0);
    ASSERT_TRUE(table) << table.error().display();
    OverviewSource duck_source = source("c1");
    duck_source.driver = duck;
    duck_source.kind_label = "DuckDB";
    OverviewPage page(duck_source);
    page.resize(1000, 700);
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(page.stat_cards().size(), 4u);
    // The row count is known here although the size is not, so a dash in one card must not spread
    // to the others.
    EXPECT_EQ(page.stat_cards()[1]->value()->full_text(), "1");
    EXPECT_EQ(page.stat_cards()[2]->value()->full_text(), QStringLiteral("\u2014"));
    // The table's own row shows the dash as well, not only the total.
    auto* size = page.findChild<QLabel*>(QStringLiteral("overview-largest-size0"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->text(), QStringLiteral("\u2014"));
}

// The meta line in 0.875 rem; a largest-tables row cuts a long name with an ellipsis and shows the
// size in 0.75 rem monospace, in cells whose widths are in rem.
TEST_F(OverviewView, TheHeaderAndTheLargestRowsKeepTheirSizes) {
    // Far wider than the 9 rem of the name cell at any ordinary font, so it has to be cut.
    const std::string long_name = "orders_kept_for_the_yearly_audit_of_every_region";
    ASSERT_TRUE(driver_->execute(std::string("main"), "CREATE TABLE " + long_name + " (n int)", 0));
    OverviewPage page(source("c1"));
    page.resize(1000, 700);
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    // The size from the style takes effect with polishing, so the font is read only after it.
    page.meta()->ensurePolished();
    EXPECT_EQ(page.meta()->font().pixelSize(), kit::rem_px(0.875));
    auto* stats = page.findChild<QWidget*>("overview-stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->layout()->spacing(), kit::rem_px(0.75))
        << "the statistic cards stand 0.75 rem apart";
    ASSERT_EQ(page.largest_rows().size(), 3u);
    // The rows are ordered by estimates the test does not control, so the long name is searched
    // for in all three rows and its being found is checked at the end.
    bool found_long = false;
    for (int i = 0; i < 3; ++i) {
        auto* name =
            page.findChild<kit::ElidedLabel*>(QStringLiteral("overview-largest-name%1").arg(i));
        ASSERT_NE(name, nullptr);
        // The name cell has a fixed width whatever the name, and so has the size cell; this keeps
        // the bars of all rows in line.
        EXPECT_EQ(name->width(), kit::rem_px(9));
        // The bar beside it starts after the name's cell.
        QWidget* bar = name->parentWidget()->layout()->itemAt(1)->widget();
        QWidget* row = name->parentWidget();
        // Before the first layout pass the geometries mean nothing. The row has to be shown and
        // wider than three name cells before positions are compared.
        ASSERT_TRUE(test::process_events_until(
            [&] { return row->isVisible() && row->width() > 3 * kit::rem_px(9); }));
        EXPECT_LT(name->geometry().right(), bar->geometry().left())
            << name->parentWidget()->width() << " row, name " << name->geometry().x() << "+"
            << name->width() << ", bar " << bar->geometry().x() << "+" << bar->width();
        // Compared by the full text, because the shown one is already cut.
        if (name->full_text().toStdString() == long_name) {
            found_long = true;
            EXPECT_TRUE(name->shown_text().endsWith(QChar(0x2026)))
                << name->shown_text().toStdString();
        }
        auto* size = page.findChild<QLabel*>(QStringLiteral("overview-largest-size%1").arg(i));
        ASSERT_NE(size, nullptr);
        size->ensurePolished();
        EXPECT_EQ(size->font().pixelSize(), kit::rem_px(0.75));
        EXPECT_EQ(size->font().family(), kit::Theme::global().mono_font_family());
        EXPECT_EQ(size->width(), kit::rem_px(5));
    }
    EXPECT_TRUE(found_long);
}

// The quick actions are the kit's action rows (the key in a key hint) and the largest rows carry
// the kit's fraction bar.
TEST_F(OverviewView, TheQuickActionsAndTheLargestRowsUseTheKitsRowsAndBars) {
    OverviewPage page(source("c1"));
    page.resize(1000, 700);
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(page.action_rows().size(), 4u);
    // A failed cast gives null, so this proves that each row really is the kit's class and not a
    // look-alike.
    for (QWidget* row : page.action_rows())
        EXPECT_NE(qobject_cast<kit::ActionRow*>(row), nullptr) << row->objectName().toStdString();
    auto* new_query = page.findChild<kit::ActionRow*>("overview-action-new-query");
    ASSERT_NE(new_query, nullptr);
    ASSERT_NE(new_query->hint(), nullptr);
    EXPECT_EQ(new_query->hint()->text().toStdString(), shortcuts::display_keystroke("secondary-t"));
    EXPECT_EQ(new_query->label()->full_text(), kit::tr("shell.sidebar.new_query"));
    auto* backup = page.findChild<kit::ActionRow*>("overview-action-backup");
    ASSERT_NE(backup, nullptr);
    // An action without a key has no hint widget at all, instead of an empty one.
    EXPECT_EQ(backup->hint(), nullptr);
    QSignalSpy asked(&page, &OverviewPage::new_query);
    QTest::mouseClick(new_query, Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);

    ASSERT_EQ(page.largest_rows().size(), 2u);
    for (QWidget* row : page.largest_rows()) {
        auto* bar = row->findChild<kit::FractionBar*>();
        ASSERT_NE(bar, nullptr) << row->objectName().toStdString();
        // The fraction is a share of the largest table, so it must stay between 0 and 1, also
        // where the engine gives no estimate.
        EXPECT_GE(bar->fraction(), 0.0F);
        EXPECT_LE(bar->fraction(), 1.0F);
    }
}

TEST_F(OverviewView, TheContentViewShowsItWhileNoTabIsActiveAndKeepsIt) {
    workspace::ChildContext context;
    context.connection_id = "c1";
    ContentView view(context);
    view.resize(1000, 700);
    view.show();
    // Without a session there is nothing to describe, so the page is created only by use_session.
    EXPECT_EQ(view.findChild<OverviewPage*>(), nullptr);
    view.use_session({driver_, "main", "main"});
    auto* page = view.findChild<OverviewPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisibleTo(&view));
    view.new_query_tab();
    // An open tab hides the page without destroying it, which is why the same pointer is found
    // again after the tab is closed.
    EXPECT_FALSE(page->isVisibleTo(&view));
    view.close_active();
    EXPECT_EQ(view.findChild<OverviewPage*>(), page);  // the same page, not a new one
    EXPECT_TRUE(page->isVisibleTo(&view));
    // Here the view answers the page's signal: the button opens a real tab.
    QTest::mouseClick(page->findChild<QPushButton*>("overview-new-query"), Qt::LeftButton);
    EXPECT_EQ(view.tabs().size(), 1u);
}

TEST_F(OverviewView, TheMetaLineNamesTheConnectionsEngineNotItsDialect) {
    // MariaDB speaks MySQL's dialect; the page names the engine of the stored connection.
    storage::StoredConnectionConfig record;
    record.id = "c1";
    record.name = "maria";
    // The driver underneath is still SQLite, so the name "MariaDB" can only come from the stored
    // connection.
    record.kind = storage::DbKind::MariaDb;
    // The list takes a clone and the local record stays as it is. The list is declared before the
    // view that points to it, so it also outlives the view.
    app_state::ConnectionList list({record.clone()}, nullptr);
    workspace::ChildContext context;
    context.connection_id = "c1";
    context.connection_list = &list;
    ContentView view(context);
    view.resize(1000, 700);
    view.show();
    view.use_session({driver_, "main", "main"});
    auto* page = view.findChild<OverviewPage*>();
    ASSERT_NE(page, nullptr);
    // The meta line joins its parts with a middle dot, and the engine is the first of them.
    EXPECT_EQ(page->meta()->text().split(QStringLiteral(" \u00B7 ")).first().toStdString(),
              "MariaDB")
        << page->meta()->text().toStdString();
}

TEST_F(OverviewView, TheMetaLineNamesTheSessionsSecurity) {
    OverviewPage page(source("c1"));
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    // The security badge is the last part of the line. For a local file its label comes from the
    // same function the test calls, so the wording is not repeated here.
    EXPECT_TRUE(page.meta()->text().endsWith(QString::fromStdString(
        connection_status::security_badge_text(connection_status::LocalFile{}, false)->label)))
        << page.meta()->text().toStdString();
    ASSERT_NE(page.er_button(), nullptr);
    // The page is never shown in this test, so isVisible() would be false in any case; isHidden()
    // tells whether the button itself was hidden. With no foreign keys there is no map to take its
    // place.
    EXPECT_FALSE(page.er_button()->isHidden());
    EXPECT_EQ(page.action_rows().size(), 4u);
}

TEST_F(OverviewView, TheSampleConnectionOffersTheTourUntilItIsClosed) {
    // Any other connection has no tour, even on the same database.
    OverviewPage other(source("c1"));
    EXPECT_EQ(other.tour(), nullptr);
    OverviewPage page(source("velmo-sample"));
    page.resize(1000, 700);
    page.show();
    // The tour depends only on the source, so it is there before the load ends.
    ASSERT_NE(page.tour(), nullptr);
    // Its gaps and paddings follow the text size.
    auto* card = qobject_cast<kit::CardFrame*>(page.tour());
    ASSERT_NE(card, nullptr);
    // The expected gaps are computed in rem and not in pixels, so the checks hold at whatever text
    // size is set.
    EXPECT_EQ(card->column()->spacing(), kit::rem_px(0.75));
    EXPECT_EQ(card->column()->itemAt(0)->layout()->spacing(), kit::rem_px(0.5));  // header
    auto* first = page.findChild<QWidget*>("overview-tour0");
    EXPECT_EQ(first->parentWidget()->layout()->spacing(), kit::rem_px(0.125));
    EXPECT_EQ(first->layout()->spacing(), kit::rem_px(0.75));
    EXPECT_EQ(first->layout()->contentsMargins(),
              QMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5), kit::rem_px(0.375)));
    // One spy for each of the two things a tour card can do.
    QSignalSpy runs(&page, &OverviewPage::run_query);
    QSignalSpy diagrams(&page, &OverviewPage::open_er_diagram);
    // Of the three cards two run a query and one opens the diagram, so the clicks must add up to
    // two signals here and one there.
    QTest::mouseClick(page.findChild<QWidget*>("overview-tour0"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QWidget*>("overview-tour1"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QWidget*>("overview-tour2"), Qt::LeftButton);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0][0].toString(), "Monthly Revenue");
    // The chart line is part of the statement: it travels as an SQL comment in front of the query.
    EXPECT_EQ(runs[0][1].toString(),
              "-- chart: line x=month y=revenue\nSELECT month, revenue FROM v_monthly_revenue "
              "ORDER BY month;");
    EXPECT_EQ(runs[1][0].toString(), "Top-selling Products");
    EXPECT_EQ(runs[1][1].toString(),
              "-- chart: bar\nSELECT name, units FROM v_top_products LIMIT 10;");
    EXPECT_EQ(diagrams.size(), 1);

    // The card may be removed only after the click has been handled, so the test waits for the
    // pointer to become null.
    QTest::mouseClick(page.findChild<QWidget*>("overview-tour-close"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return page.tour() == nullptr; }, 2000));
    // A reload builds the content again, and the closed state has to survive that.
    page.load();  // a refresh keeps it closed
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(page.tour(), nullptr);
}

TEST_F(OverviewView, RecentQueriesFollowTheLibraryAndOpenWithoutRunning) {
    // Declared before the page, so the page that holds a pointer to it is destroyed first.
    query_library::QueryLibrary library(std::nullopt);
    auto with_library = source("c1");
    with_library.library = &library;
    OverviewPage page(with_library);
    page.resize(1000, 700);
    page.show();
    // An empty history gives no rows, and the entry below is added while the page is already on
    // screen.
    EXPECT_TRUE(page.recent_rows().empty());
    // 180 seconds before now, which is what the row must show as "3 minutes ago".
    library.record_history(ran("c1", "-- counts\nSELECT count(*) FROM large",
                               static_cast<std::uint64_t>(std::time(nullptr)) - 180));
    // The page hears of the entry when the turn ends, before it paints again.
    ASSERT_TRUE(test::process_events_until([&] { return page.recent_rows().size() == 1u; }));
    // The condition is never met on purpose: events run for the whole time limit, so the new row
    // is laid out before its geometry is read.
    test::process_events_until([] { return false; }, 100);
    // Both cells fit inside the row: the time is never pushed past its end.
    const auto labels = page.recent_rows()[0]->findChildren<QLabel*>();
    // The summary comes first and the age second.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[1]->text(), "3 minutes ago");
    EXPECT_LE(labels[1]->geometry().right(), page.recent_rows()[0]->width());
    QSignalSpy opened(&page, &OverviewPage::open_query);
    QTest::mouseClick(page.recent_rows()[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // The title comes from the summary line and is cut after 24 characters, while the second
    // argument is the whole statement with its comment.
    EXPECT_EQ(opened[0][0].toString(), "SELECT count(*) FROM lar");
    EXPECT_EQ(opened[0][1].toString(), "-- counts\nSELECT count(*) FROM large");
}

TEST_F(OverviewView, AHiddenPageTakesTheHistoryWhenShown) {
    query_library::QueryLibrary library(std::nullopt);
    auto with_library = source("c1");
    with_library.library = &library;
    OverviewPage page(with_library);
    // The page must have finished loading once before it is hidden, so what follows tests only the
    // history.
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(loaded.wait(5000));
    page.hide();
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // Both entries carry the same second, so "newest first" has to come from the order of
    // recording and not from the times.
    library.record_history(ran("c1", "SELECT 1", now));
    library.record_history(ran("c1", "SELECT 2", now));
    // Created after both entries and still in time: the library announces changes later, through
    // the event loop.
    QSignalSpy changes(&library, &query_library::QueryLibrary::changed);
    ASSERT_TRUE(test::process_events_until([&] { return changes.count() > 0; }));
    // Nothing is drawn behind a query tab; showing the page draws the entries, newest first.
    EXPECT_TRUE(page.recent_rows().empty());
    // The rows are expected directly after show(), with no events run in between, so the page
    // never appears with an outdated list.
    page.show();
    ASSERT_EQ(page.recent_rows().size(), 2u);
    const auto labels = page.recent_rows()[0]->findChildren<QLabel*>();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0]->text(), "SELECT 2");
}

TEST_F(OverviewView, ATourCardOpensItsQueryInANewTabAndRunsIt) {
    for (const char* sql : {"CREATE TABLE sales (month text, revenue int)",
                            "INSERT INTO sales VALUES ('2026-01', 10), ('2026-02', 20)",
                            "CREATE VIEW v_monthly_revenue AS SELECT month, revenue FROM sales"})
        ASSERT_TRUE(driver_->execute(std::string("main"), sql, 0));
    workspace::ChildContext context;
    // This id alone makes the page offer the tour.
    context.connection_id = "velmo-sample";
    ContentView view(context);
    view.resize(1000, 700);
    view.show();
    view.use_session({driver_, "main", "main"});
    auto* page = view.findChild<OverviewPage*>();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->findChild<QWidget*>("overview-tour0"), Qt::LeftButton);
    ASSERT_EQ(view.tabs().size(), 1u);
    // The tab takes its title from the card.
    EXPECT_EQ(view.tabs()[0].title, "Monthly Revenue");
    auto* split = view.findChild<QuerySplit*>();
    ASSERT_NE(split, nullptr);
    auto* pane = split->active_pane();
    // Both conditions are needed: the runner is also idle before the query has started, and only a
    // result shows that it ran.
    ASSERT_TRUE(test::process_events_until(
        [&] { return !pane->runner().running() && !pane->results().empty(); }, 10000));
    EXPECT_EQ(pane->results().size(), 1u);
    // One row for each month inserted above.
    EXPECT_EQ(pane->grid().row_count(), 2u);
}

TEST(OverviewRelationships, CountsLabelsAndTheTableBounds) {
    lib::i18n::set_locale("en");
    // Each number picks its own singular or plural, and zero takes the plural.
    EXPECT_EQ(counts_text(2, 1), "2 tables \u00b7 1 foreign key");
    EXPECT_EQ(counts_text(12, 0), "12 tables \u00b7 0 foreign keys");
    // Stands in for measuring with a font: a text fits if it has at most this many UTF-16 units.
    // The expected cuts then do not depend on any installed font.
    const auto fits = [](int chars) {
        return [chars](const QString& text) { return text.size() <= chars; };
    };
    EXPECT_EQ(fitted_label("orders", fits(10)), "orders");
    // The ellipsis counts towards the room, so six places hold five letters and the mark. With one
    // place only the mark is left, and with none there is no label at all.
    EXPECT_EQ(fitted_label("order_items", fits(6)), "order\u2026");
    EXPECT_EQ(fitted_label("order_items", fits(1)), "\u2026");
    EXPECT_EQ(fitted_label("order_items", fits(0)), std::nullopt);
    // Cut by characters, never inside one: a wide character counts once.
    const auto fits_scalars = [](int chars) {
        // toUcs4 counts code points, whereas size() counts UTF-16 units, of which an emoji takes
        // two.
        return [chars](const QString& text) {
            return static_cast<int>(text.toUcs4().size()) <= chars;
        };
    };
    EXPECT_EQ(fitted_label("größe_tabelle", fits_scalars(5)), "größ\u2026");
    // Three emoji and a letter are four characters for three places, so two emoji and the ellipsis
    // remain.
    EXPECT_EQ(fitted_label("\U0001F600\U0001F600\U0001F600x", fits_scalars(3)),
              "\U0001F600\U0001F600\u2026");
    // Nor between a letter and its mark, or inside a flag.
    EXPECT_EQ(fitted_label("ae\u0301bc", fits_scalars(3)), "a\u2026");
    // Here the e and its accent are two code points and both fit, together with the a and the
    // ellipsis. With one place less the accent would be lost, so the whole letter goes.
    EXPECT_EQ(fitted_label("ae\u0301bc", fits_scalars(4)), "ae\u0301\u2026");
    // A flag is a pair of code points. Two places would hold one half and the ellipsis, but half a
    // flag is another sign, so only the ellipsis is shown.
    EXPECT_EQ(fitted_label("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", fits_scalars(2)), "\u2026");
    EXPECT_EQ(fitted_label("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7x", fits_scalars(3)),
              "\U0001F1E9\U0001F1EA\u2026");
    // An emoji stays whole beside an Indic or Khmer letter, whatever room its halves would fit.
    const auto fits_units = [](int units) {
        return [units](const QString& text) { return text.size() <= units; };
    };
    // One unit for the letter, two for the first emoji and one for the ellipsis make four. The
    // fifth would fit half of the next emoji and must stay unused.
    EXPECT_EQ(fitted_label("\u0915\U0001F600\U0001F600\U0001F600x", fits_units(5)),
              "\u0915\U0001F600\u2026");
    // The first emoji needs two units and the ellipsis one, so two places leave the ellipsis
    // alone.
    EXPECT_EQ(fitted_label("\U0001F469\u1780\U0001F600\U0001F600x", fits_units(2)), "\u2026");
    EXPECT_EQ(fitted_label("\u0915\U0001F600\U0001F600\U0001F600x", fits_scalars(3)),
              "\u0915\U0001F600\u2026");

    db::driver::RelationList relations;
    // Adds a bare relation with only a name and the view flag, which is all the summary needs here
    // besides the keys.
    const auto add_table = [&](std::string name, bool view = false) {
        db::driver::Relation relation;
        relation.name = std::move(name);
        relation.is_view = view;
        relations.relations.push_back(std::move(relation));
    };
    add_table("a");
    add_table("v", true);
    db::driver::ForeignKeyInfo key;
    key.name = "fk";
    key.columns = {"b_id"};
    key.referenced_schema = "main";
    key.referenced_table = "b";
    // Each key is stored with the table that owns it: "a" refers to "b", which is not in the list
    // yet.
    relations.foreign_keys = {{"a", key}};
    EXPECT_FALSE(relationship_summary(relations, "main").has_value());  // one table and a view
    add_table("b");
    const auto summary = relationship_summary(relations, "main");
    ASSERT_TRUE(summary.has_value());
    // The view takes no part in the count, so a, v and b make two tables.
    EXPECT_EQ(summary->tables, 2u);
    EXPECT_EQ(summary->foreign_keys, 1u);
    EXPECT_EQ(summary->model.nodes.size(), 2u);  // views are left out
    // 199 more tables on top of a and b go past the upper bound.
    for (int i = 0; i < 199; ++i) add_table("t" + std::to_string(i));
    EXPECT_FALSE(relationship_summary(relations, "main").has_value());  // 201 tables
    // Back to a, v and b, the list that gave a summary before. With the keys cleared it gives
    // none, so tables without relationships draw no map.
    relations.relations.resize(3);
    relations.foreign_keys.clear();
    EXPECT_FALSE(relationship_summary(relations, "main").has_value());
    // A failed listing counts as nothing to show, so the error does not reach the page as a card.
    EXPECT_FALSE(relationship_summary(std::unexpected(db::driver::DbError::query("no")), "main")
                     .has_value());
}

TEST_F(OverviewView, ARelationshipMapStandsInForTheErButtonAndOpensTheDiagram) {
    for (const char* sql :
         {"CREATE TABLE parent (id integer PRIMARY KEY)",
          "CREATE TABLE child (id integer PRIMARY KEY, parent_id integer REFERENCES parent(id))"})
        ASSERT_TRUE(driver_->execute(std::string("main"), sql, 0));
    OverviewPage page(source("c1"));
    page.resize(1000, 700);
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    // The single foreign key is enough for the card, and the card then replaces the button.
    ASSERT_NE(page.relationship_card(), nullptr);
    EXPECT_EQ(page.findChild<QWidget*>("overview-er-thumb"), page.relationship_card());
    EXPECT_TRUE(page.er_button()->isHidden());
    auto* counts = page.relationship_card()->findChild<kit::ElidedLabel*>("overview-er-counts");
    ASSERT_NE(counts, nullptr);
    // The two tables from SetUp are counted as well, although no key touches them.
    EXPECT_EQ(counts->full_text(), "4 tables \u00b7 1 foreign key");
    // The title and the counts line, half a rem apart on one text baseline.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The title is found by its English text among the card's labels.
    QLabel* title = nullptr;
    for (auto* label : page.relationship_card()->findChildren<QLabel*>())
        if (label->text() == "Relationships") title = label;
    ASSERT_NE(title, nullptr);
    // Measured from the right edge of the title to the left edge of the counts.
    EXPECT_EQ(counts->x() - (title->x() + title->width()), kit::rem_px(0.5));
    // The baseline within each label is added to its top edge, so labels of different heights can
    // still be compared.
    EXPECT_EQ(title->y() + kit::text_baseline(*title, title->height()),
              counts->y() + kit::text_baseline(*counts, counts->height()));
    QSignalSpy diagrams(&page, &OverviewPage::open_er_diagram);
    QTest::mouseClick(page.relationship_card(), Qt::LeftButton);
    EXPECT_EQ(diagrams.size(), 1);

    // Under the pointer the border takes the primary colour at 60 %.
    QWidget* card = page.relationship_card();
    const QColor primary = kit::Theme::global().color("primary.background");
    EXPECT_EQ(thumb_border_color(true), kit::with_opacity(primary, 0.6));
    EXPECT_EQ(thumb_border_color(false), kit::Theme::global().color("border"));
    // Draws the card into an image and takes the middle pixel of its top row, which lies on the
    // border and away from the round corners.
    const auto edge_pixel = [&] { return card->grab().toImage().pixelColor(card->width() / 2, 0); };
    const QColor plain = edge_pixel();
    // The hover events are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEvent enter(QEvent::HoverEnter);
    QApplication::sendEvent(card, &enter);
    const QColor hovered = edge_pixel();
    EXPECT_NE(hovered, plain);
    // The sum of the differences in red, green and blue. The half-transparent border mixes with
    // what is below it, so the test asks only that the pixel moved towards the primary colour, not
    // for an exact value.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(hovered, primary), distance(plain, primary));
    QEvent leave(QEvent::HoverLeave);
    QApplication::sendEvent(card, &leave);
    EXPECT_EQ(edge_pixel(), plain);
}

// From the keyboard alone: Tab walks the page's buttons, its largest tables and its relationship
// map, never the scrolling area that shows no focus, and Enter or Space opens what a click would.
TEST_F(OverviewView, TabReachesEveryRowAndCardAndEnterOpensIt) {
    add_two_keys();
    QWidget window;
    // A known place to start from, and the mark by which the loop sees that Tab has come full
    // circle.
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* page = new OverviewPage(source("c1"), &window);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(before);
    column->addWidget(page, 1);
    window.resize(1000, 700);
    window.show();
    QSignalSpy loaded(page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    // Rows a layout takes in are shown by a queued call.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* card = page->relationship_card();
        return card && card->isVisible();
    }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    QStringList stops;
    // The count is bounded, so a focus chain that never returns to the first button ends the loop
    // instead of hanging the test.
    for (int i = 0; i < 40 && stops.size() < 30; ++i) {
        // The key goes to whatever has the focus now, as it would from a real keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus == before) break;
        ASSERT_NE(focus, nullptr);
        stops << focus->objectName();
    }
    // The names are joined into the message, so a failure shows the whole path Tab took.
    EXPECT_FALSE(stops.contains("overview-scroll")) << stops.join(' ').toStdString();
    for (const char* reached :
         {"overview-new-query", "overview-largest0", "overview-largest1", "overview-er-thumb"})
        EXPECT_TRUE(stops.contains(reached)) << reached << ": " << stops.join(' ').toStdString();

    // A click opens whatever keys are held, so Enter and Space do too.
    QSignalSpy opened(page, &OverviewPage::open_table);
    auto* row = page->findChild<QWidget*>("overview-largest0");
    row->setFocus(Qt::TabFocusReason);
    // Return and Space, plain and with a modifier held; each press must open the table once.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {{Qt::Key_Return, Qt::NoModifier},
                   {Qt::Key_Space, Qt::NoModifier},
                   {Qt::Key_Return, Qt::ShiftModifier},
                   {Qt::Key_Space, Qt::ControlModifier}};
    for (const auto& press : presses) QTest::keyClick(row, press.key, press.modifiers);
    ASSERT_EQ(opened.size(), std::size(presses));
    EXPECT_FALSE(opened[0][0].toString().isEmpty());
    // The quick actions beside them are buttons, which Qt runs by Space only outside a dialog.
    QSignalSpy asked(page, &OverviewPage::new_query);
    auto* action = page->findChild<QWidget*>("overview-action-new-query");
    action->setFocus(Qt::TabFocusReason);
    // The main Enter key and the one on the keypad are different keys in Qt, and the latter
    // carries its own modifier, so both are pressed.
    QTest::keyClick(action, Qt::Key_Return);
    QTest::keyClick(action, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(asked.size(), 2);
    QSignalSpy diagrams(page, &OverviewPage::open_er_diagram);
    page->relationship_card()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->relationship_card(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(diagrams.size(), 1);
    // Another key does nothing.
    QTest::keyClick(page->relationship_card(), Qt::Key_A);
    // The count is still one, so a letter key did not open the diagram again.
    EXPECT_EQ(diagrams.size(), 1);
}

// At the workspace's default content width the counts read whole beside the title and the diagram
// link; a narrower page cuts them with "…" and keeps the card inside the page.
TEST_F(OverviewView, TheRelationshipCountsReadWholeWhereThePageHasRoom) {
    add_two_keys();
    OverviewPage page(source("c1"));
    page.resize(960, 700);
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_NE(page.relationship_card(), nullptr);
    auto* counts = page.relationship_card()->findChild<kit::ElidedLabel*>("overview-er-counts");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->full_text(), "4 tables \u00b7 2 foreign keys");
    // Two widths with room for the whole text and one without. The page is resized and not
    // rebuilt, so the text has to come back and be cut again on the same label.
    for (const auto& [width, whole] :
         {std::pair{960, true}, std::pair{1400, true}, std::pair{780, false}}) {
        page.resize(width, 700);
        // Whole, or cut with "…": the layout has settled once the text reads as expected.
        const bool settled = test::process_events_until([&] {
            return counts->isVisible() && (whole ? counts->shown_text() == counts->full_text()
                                                 : counts->shown_text().endsWith(u'\u2026'));
        });
        EXPECT_TRUE(settled) << width << ": " << counts->shown_text().toStdString();
        const QWidget* card = page.relationship_card();
        // The card's right edge in the page's coordinates; beyond the page's width the card would
        // be cut off.
        EXPECT_LE(card->mapTo(&page, QPoint(card->width(), 0)).x(), page.width()) << width;
    }
}

// In a narrow page at a large text size: a figure cut before its unit misleads, so each statistic
// reads whole and the page scrolls sideways instead; and each quick action still reads, its label
// keeping a few letters beside the key hint rather than being cut to nothing.
TEST_F(OverviewView, ANarrowPageAtALargeTextSizeKeepsItsFiguresAndActionsReadable) {
    // Held for the whole test, and set before the page is built so that its first layout already
    // uses the large text.
    const test::ThemeFontSize sizes;
    sizes.set(20);
    // Seven-digit counts and a size in megabytes.
    ASSERT_TRUE(driver_->execute(std::string("main"),
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < 1100000) INSERT INTO large SELECT i FROM n",
                                 0));
    OverviewPage page(source("c1"));
    page.resize(1000, 700);
    page.show();
    QSignalSpy loaded(&page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    // From wide to narrow on one page, so each step starts from the layout of the one before.
    for (const int width : {680, 560, 420}) {
        page.resize(width, 700);
        // A layout pass can queue another, as when a scroll bar appears, so a single round may not
        // reach the final geometry.
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        const auto cards = page.stat_cards();
        ASSERT_EQ(cards.size(), 4u);
        // The figures; the largest table's name may end in "…".
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(cards[i]->value()->shown_text().toStdString(),
                      cards[i]->value()->full_text().toStdString())
                << cards[i]->objectName().toStdString() << " at " << width;
        // And no label is cut in a card that keeps its figure whole.
        for (auto* card : cards)
            EXPECT_EQ(test::overflowing_texts(card), std::vector<std::string>{})
                << card->objectName().toStdString() << " at " << width;
        ASSERT_FALSE(page.action_rows().empty());
        for (QWidget* part : page.action_rows()) {
            auto* row = qobject_cast<kit::ActionRow*>(part);
            ASSERT_NE(row, nullptr);
            const auto* label = row->label();
            // The width the label would need uncut, in its own font.
            const int whole = label->fontMetrics().horizontalAdvance(label->full_text());
            // A long label keeps at least 5 rem; a short one needs no more than its own width,
            // hence the smaller of the two.
            EXPECT_GE(label->width(), std::min(whole, kit::rem_px(5)))
                << label->full_text().toStdString() << " at " << width;
            // More than one character means that at least one letter stands beside the ellipsis.
            EXPECT_GT(label->shown_text().size(), 1) << label->full_text().toStdString();
        }
    }
}

// The columns' split follows the page's width a pixel at a time, also where the right column's
// cards stop fitting their whole header lines.
TEST_F(OverviewView, TheColumnsMoveByAPixelAsThePageNarrowsByOne) {
    add_two_keys();
    // Inside a host, a resize lays the page out at once.
    QWidget host;
    host.resize(1200, 700);
    auto* page = new OverviewPage(source("c1"), &host);
    // The page is not in a layout of the host, so the test alone sets its width.
    page->resize(1100, 700);
    host.show();
    QSignalSpy loaded(page, &OverviewPage::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_NE(page->relationship_card(), nullptr);
    auto* counts = page->relationship_card()->findChild<kit::ElidedLabel*>("overview-er-counts");
    ASSERT_NE(counts, nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return counts->isVisible(); }));
    // Each call makes the page one pixel narrower before it reads the left edge of the card. Only
    // pending layout requests are delivered, so the new geometry is in place on return without
    // waiting for the event loop.
    const auto card_left = [&] {
        page->resize(page->width() - 1, 700);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QWidget* card = page->relationship_card();
        return card->mapTo(page, QPoint(0, 0)).x();
    };
    // The first reading is only the starting point for the comparisons.
    int was = card_left();
    // Each step sets one of the two flags: the conditional in the loop yields the variable itself
    // and the assignment goes to it.
    bool whole_seen = false, cut_seen = false;
    while (page->width() > 700) {
        const int left = card_left();
        // A larger step would mean that a minimum width of the right column takes hold all at once
        // and the columns jump.
        EXPECT_LE(std::abs(left - was), 1) << "at " << page->width();
        was = left;
        (counts->shown_text() == counts->full_text() ? whole_seen : cut_seen) = true;
    }
    // The sweep crossed the width below which the counts no longer read whole.
    EXPECT_TRUE(whole_seen && cut_seen);
}

}  // namespace
}  // namespace velmo::ui::content::overview
