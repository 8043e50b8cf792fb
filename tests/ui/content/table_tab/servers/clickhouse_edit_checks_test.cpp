// The table tab's edit checks against the ClickHouse test server: what each table engine lets an
// edit do, key and computed columns that an update may not change but a new row sets, a table
// no column of which can locate a row, and edits located by the rows' values written back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "../tab_probes.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::table_tab {
namespace {

using velmo::test::process_events_until;

class ClickHouseEditChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
        database_ = ch.database;
        auto driver = velmo::test::clickhouse_driver_for(ch);
        ASSERT_TRUE(driver) << driver.error().display();
        driver_ = *driver;
    }
    void TearDown() override {
        delete tab_;
        for (const auto& table : made_) driver_->execute(database_, "DROP TABLE " + table, 0);
    }
    void run(const std::string& sql) {
        const auto done = driver_->execute(database_, sql, 0);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    std::string scalar(const std::string& sql) {
        const auto rows = driver_->execute(database_, sql, 10);
        if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
        return db::driver::cell_display_text(rows->first_rows()->cell(0, 0));
    }
    // A table of the given columns and engine with one row, open in a tab whose structure is in.
    std::string open(const std::string& stem, const std::string& definition,
                     const std::string& row) {
        const std::string table = stem + "_" + std::to_string(::getpid());
        made_.push_back(table);
        run("DROP TABLE IF EXISTS " + table);
        run("CREATE TABLE " + table + " " + definition);
        run("INSERT INTO " + table + " VALUES " + row);
        delete tab_;
        tab_ = new TableTab(driver_, {"", database_, table}, 100);
        tab_->resize(900, 600);
        tab_->show();
        EXPECT_TRUE(process_events_until(
            [&] {
                return !tab_->loading() &&
                       tab_->model().structure_state() != StructureState::Loading;
            },
            15000));
        return table;
    }
    // The warnings a step shows, the earlier ones cleared first.
    QStringList said(const std::function<void()>& step) {
        qDeleteAll(tab_->findChildren<kit::ToastView*>());
        step();
        return testing::toast_texts(tab_);
    }
    void row_action(grid::RowMenuCommand command, std::size_t row) {
        emit tab_->grid()->row_action_requested(command, grid::CopyFormat::Tsv, row);
    }
    // Types over a cell's text in the in-grid editor and stages it; false when none opens.
    bool type_over(std::size_t row, std::size_t column, const QString& text) {
        if (!tab_->editor()->open_editor(row, column)) return false;
        QLineEdit* line = tab_->editor()->open_editor_widget();
        if (line == nullptr) return false;
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        return true;
    }
    bool opens(std::size_t row, std::size_t column) {
        const bool opened = tab_->editor()->open_editor(row, column);
        tab_->editor()->close_editor(false);
        return opened;
    }
    // ClickHouse has no transactions: a commit always shows its statements first.
    bool commit_and_wait() {
        if (tab_->editor()->commit() || !testing::confirm_newest_dialog(tab_)) return false;
        return process_events_until(
            [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; },
            15000);
    }

    std::string database_;
    std::shared_ptr<db::driver::Driver> driver_;
    std::vector<std::string> made_;
    TableTab* tab_ = nullptr;
};

// A Log table takes new rows only: an update or a deletion, of a new row too, says the engine
// does not allow it; the added row is written.
TEST_F(ClickHouseEditChecks, ALogTableTakesNewRowsOnly) {
    const std::string table = open("tlog", "(id UInt32, s String) ENGINE = Log", "(1, 'one')");
    ASSERT_TRUE(tab_->editable());
    const QString no_update = "Tables on the Log engine don't support updating data";
    const QString no_delete = "Tables on the Log engine don't support deleting rows";
    EXPECT_EQ(said([&] { EXPECT_FALSE(opens(0, 1)); }), QStringList{no_update});
    EXPECT_EQ(said([&] { row_action(grid::RowMenuCommand::Delete, 0); }), QStringList{no_delete});
    EXPECT_TRUE(said([&] { row_action(grid::RowMenuCommand::Duplicate, 0); }).isEmpty());
    EXPECT_TRUE(said([&] { row_action(grid::RowMenuCommand::AddRow, 0); }).isEmpty());
    ASSERT_EQ(tab_->pending_count(), 2u);
    EXPECT_EQ(said([&] { row_action(grid::RowMenuCommand::Delete, 2); }), QStringList{no_delete});
    EXPECT_EQ(tab_->pending_count(), 2u);
    // A new row's cells are its own to set.
    ASSERT_TRUE(type_over(2, 0, "5"));
    ASSERT_TRUE(commit_and_wait());
    EXPECT_EQ(scalar("SELECT count() FROM " + table), "3");
    EXPECT_EQ(scalar("SELECT s FROM " + table + " WHERE id = 5"), "");
}

// On a MergeTree table the sorting key cannot be changed in a loaded row but is set in a new one;
// other columns are updated where the row's values locate it.
TEST_F(ClickHouseEditChecks, AMergeTreeKeyIsSetInNewRowsAndKeptInLoadedOnes) {
    const std::string table = open(
        "tmerge",
        "(id UInt32, s String, twice UInt32 MATERIALIZED id * 2) ENGINE = MergeTree ORDER BY id",
        "(1, 'one')");
    ASSERT_TRUE(tab_->editable());
    const QString fixed =
        "Sorting key, partition key, primary key columns and MATERIALIZED / ALIAS columns can't "
        "be changed";
    EXPECT_EQ(said([&] { EXPECT_FALSE(opens(0, 0)); }), QStringList{fixed});
    EXPECT_TRUE(said([&] { EXPECT_TRUE(opens(0, 1)); }).isEmpty());
    row_action(grid::RowMenuCommand::AddRow, 0);
    EXPECT_TRUE(said([&] { EXPECT_TRUE(opens(1, 0)); }).isEmpty());
    row_action(grid::RowMenuCommand::Delete, 1);
    ASSERT_EQ(tab_->pending_count(), 0u);

    ASSERT_TRUE(type_over(0, 1, "uno"));
    ASSERT_EQ(tab_->pending_count(), 1u);
    ASSERT_TRUE(commit_and_wait());
    EXPECT_EQ(scalar("SELECT s FROM " + table + " WHERE id = 1"), "uno");
}

// A commit shows its statements before anything runs, with the warning that nothing is rolled
// back and, on each statement that touches other than one row, how many it will touch; a
// pre-check that fails opens no dialog and says why.
TEST_F(ClickHouseEditChecks, ACommitShowsTheRowsEachStatementWillTouchFirst) {
    const std::string table = open("tcount", "(id UInt32, s String) ENGINE = MergeTree ORDER BY id",
                                   "(1, 'a'), (1, 'a'), (2, 'b')");
    ASSERT_TRUE(tab_->editable());
    ASSERT_TRUE(type_over(0, 1, "z"));
    row_action(grid::RowMenuCommand::Delete, 2);
    ASSERT_EQ(tab_->pending_count(), 2u);

    EXPECT_FALSE(tab_->editor()->commit());
    kit::Dialog* dialog = testing::newest_dialog(tab_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->description(), kit::tr("table.commit.in_order"));
    // The table tab's Commit is the dangerous action's button.
    EXPECT_EQ(dialog->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    auto* preview = dialog->findChild<statement_dialog::StatementPreview*>("commit-preview");
    ASSERT_NE(preview, nullptr);
    const QStringList& lines = preview->statements();
    ASSERT_EQ(lines.size(), 2);
    // Deletions come first: the one row of id 2, then the update of both identical rows.
    EXPECT_TRUE(lines[0].contains("DELETE ")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("--")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("  -- Will affect 2 rows;")) << lines[1].toStdString();
    QStringList notes;
    for (auto* note : dialog->findChildren<QLabel*>("statement-notice")) notes << note->text();
    EXPECT_TRUE(notes.contains(kit::tr("table.commit.clickhouse_warning")))
        << notes.join('|').toStdString();
    EXPECT_EQ(scalar("SELECT count() FROM " + table + " WHERE s = 'z'"), "0");
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; },
        15000));
    EXPECT_EQ(scalar("SELECT groupArray(s) FROM " + table), "['z','z']");

    ASSERT_TRUE(type_over(0, 1, "y"));
    ASSERT_EQ(tab_->pending_count(), 1u);
    run("DROP TABLE " + table);
    made_.clear();
    EXPECT_FALSE(tab_->editor()->commit());
    // An error toast, as every outcome of a commit.
    const auto prechecked = [&] {
        for (const QString& text : testing::toast_texts(tab_))
            if (text.startsWith("Can't pre-check changes: ")) return true;
        return false;
    };
    EXPECT_TRUE(process_events_until(prechecked, 15000))
        << testing::toast_texts(tab_).join("|").toStdString();
    EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());
    EXPECT_EQ(tab_->pending_count(), 1u);
}

// Without a column whose values compare reliably no row can be located: every edit says so.
TEST_F(ClickHouseEditChecks, ATableOfFloatsCannotLocateItsRows) {
    open("tfloat", "(x Float64) ENGINE = Memory", "(1.5)");
    const QString no_locate =
        "This table has no column that can locate rows (float and composite columns cannot be "
        "used), so it can't be edited";
    EXPECT_EQ(said([&] { EXPECT_FALSE(opens(0, 0)); }), QStringList{no_locate});
    EXPECT_EQ(said([&] { row_action(grid::RowMenuCommand::AddRow, 0); }), QStringList{no_locate});
    EXPECT_EQ(tab_->pending_count(), 0u);
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
