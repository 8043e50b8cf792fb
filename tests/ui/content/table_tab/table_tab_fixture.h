/*
 * Gives each test a new database file in a scratch folder, with a driver on it, and leaves making
 * the tab to the test, through open() or by setting tab_. Pages and structure load while Qt events
 * run, so the wait helpers pump events until the model leaves its loading state. After a page
 * change the old rows stay in the grid, so call wait_page() before ids(). Child widgets are looked
 * up by object name and used unchecked, so a wrong name crashes the test.
 */
#pragma once

// A table tab on the offscreen platform over a SQLite table t of 25 rows (id, grp a/b, note
// with every fifth NULL), with helpers to wait for loads and read the shown ids.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::table_tab::testing {

using velmo::test::process_events_until;

class TableTabView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    void SetUp() override {
        lib::i18n::set_locale("en");
        // SQLite takes an empty file for a database without tables.
        std::ofstream(dir_ / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(opened);
        driver_ = *opened;
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, grp TEXT, note TEXT)");
        // 25 rows: grp alternates a/b, every fifth note is NULL.
        run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
            "INSERT INTO t SELECT i, CASE i % 2 WHEN 1 THEN 'a' ELSE 'b' END, "
            "CASE WHEN i % 5 = 0 THEN NULL ELSE 'n' || i END FROM n");
    }
    // Runs before the members are destroyed, so the tab goes while its driver and folder still
    // exist. A test that put the tab in a host window must take it out first, or the window
    // deletes it too.
    void TearDown() override { delete tab_; }
    void run(const std::string& sql) { ASSERT_TRUE(driver_->execute(std::nullopt, sql, 0)); }

    void open(std::int64_t limit, const std::string& table = "t") {
        tab_ = new TableTab(driver_, {"main", "", table}, limit);
        tab_->resize(900, 600);
        tab_->show();
        wait_page();
    }
    void wait_page() {
        // A failed load ends the wait as well.
        ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }));
    }
    void wait_structure() {
        ASSERT_TRUE(process_events_until(
            [&] { return tab_->model().structure_state() != StructureState::Loading; }));
    }
    // The value the database holds now, as text.
    std::string scalar(const std::string& sql) {
        const auto rows = driver_->execute(std::nullopt, sql, 10);
        if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
        return db::driver::cell_display_text(rows->first_rows()->cell(0, 0));
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        const auto& rows = tab_->grid()->state().result();
        if (!rows) return out;
        for (std::size_t r = 0; r < rows->row_count(); ++r)
            out.push_back(db::driver::cell_display_text(rows->cell(r, 0)));
        return out;
    }
    QString text_of(const char* name) const { return tab_->findChild<QLabel*>(name)->text(); }
    void click(const char* name) {
        QTest::mouseClick(tab_->findChild<QPushButton*>(name), Qt::LeftButton);
    }

    storage::testing::TempFolder scratch_;
    // Bound to scratch_, so it must stay declared after it.
    const std::filesystem::path& dir_ = scratch_.path();
    std::shared_ptr<db::driver::Driver> driver_;
    TableTab* tab_ = nullptr;
};

}  // namespace velmo::ui::content::table_tab::testing
