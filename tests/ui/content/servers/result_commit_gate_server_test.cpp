// A query result's staged edits against the PostgreSQL test server: they are written only where
// the connection's write protection, as it is at the commit, and the session's transaction let
// them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

// Stages one cell edit in a query tab's result grid, commits it under different protections and
// session states, and compares the toasts, the dialogs and the stored row with what each case
// expects. The grid is loaded while protection is off, and the case's own level is set only after
// staging, so the commit has to look the level up again. All cases share one window and one table
// row, which makes their order and the cleanup between them matter.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content {
namespace {

using query_tab::GuardProfile;
using storage::WriteProtection;
using test::process_events_until;

std::string scalar(const std::shared_ptr<db::driver::Driver>& driver, const std::string& sql) {
    const auto rows = driver->execute("public", sql, 1);
    if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
    return db::driver::cell_display_text(rows->first_rows()->cell(0, 0));
}

// Read-only and an open transaction refuse with a warning, "confirm writes" shows the statements
// first, "off" writes at once.
TEST(ResultCommitGate, ResultEditsAreWrittenOnlyWhereTheConnectionAndSessionLetThem) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto driver = test::postgres_driver(pg);
    ASSERT_TRUE(driver);
    // The process id keeps test processes running at the same time off each other's table; the
    // DROP below clears one left by an earlier process with the same id.
    const std::string table = "result_gate_" + std::to_string(::getpid());
    ASSERT_TRUE(driver->execute("public", "DROP TABLE IF EXISTS " + table, 0));
    ASSERT_TRUE(driver->execute(
        "public", "CREATE TABLE " + table + " (id int PRIMARY KEY, name varchar(20))", 0));
    ASSERT_TRUE(driver->execute("public", "INSERT INTO " + table + " VALUES (1, 'one')", 0));
    struct Case {
        WriteProtection at_commit;
        bool open_transaction;
        const char* warning;  // none: not refused
        bool asks;
        const char* written;
    };
    // The case that writes stays last: the earlier ones expect the row still to read "one", and
    // nothing resets it between cases.
    const Case cases[] = {
        {WriteProtection::ReadOnly, false, "Read-only connection; cannot edit data", false, "one"},
        {WriteProtection::Off, true,
         "Session has an active transaction; commit or roll back before saving changes", false,
         "one"},
        {WriteProtection::Confirm, false, nullptr, true, "one"},
        {WriteProtection::Off, false, nullptr, false, "uno"},
    };
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // Outlives every tab of the loop, since each tab's lookup captures it by reference and sees
    // later assignments.
    std::optional<GuardProfile> profile;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.at_commit));
        profile = GuardProfile{"conn", WriteProtection::Off};
        auto* tab = new query_tab::QueryTab([&](const std::string&) { return profile; }, &window);
        tab->resize(1000, 700);
        tab->show();
        tab->set_connection("conn", driver, pg.database);
        // False means only that the run did not end within 15 seconds; a statement that failed
        // still gives true.
        const auto run = [&](const std::string& sql) {
            tab->set_sql(QString::fromStdString(sql));
            tab->execute(true);
            return process_events_until([&] { return !tab->runner().running(); }, 15000);
        };
        // BEGIN is a run of its own, so the transaction is still open in the tab's session when
        // the SELECT and the commit come.
        if (c.open_transaction) {
            ASSERT_TRUE(run("BEGIN"));
        }
        ASSERT_TRUE(run("SELECT id, name FROM " + table));
        auto* result = dynamic_cast<query_tab::DataGridResult*>(&tab->grid());
        ASSERT_NE(result, nullptr);
        auto* grid = result->grid();
        ASSERT_NE(grid, nullptr);
        // The grid may become editable only some time after the run has ended, so staging waits
        // for it.
        ASSERT_TRUE(process_events_until([&] { return grid->state().rows_editable; }, 15000))
            << result->read_only_reason();
        // Row 0, column 1 is the name of the row with id 1.
        result->editing()->editor()->stage_cells(0, {{1, db::driver::CellValue::from_text("uno")}});
        ASSERT_EQ(result->staged_change_count(), 1u);
        profile = GuardProfile{"conn", c.at_commit};
        result->commit_staged();
        QStringList toasts;
        // Collected without turning the event loop, so a refusal's warning has to be up by the
        // time commit_staged returns.
        for (auto* toast : window.findChildren<kit::ToastView*>()) toasts << toast->text();
        if (c.warning) {
            EXPECT_TRUE(toasts.contains(c.warning)) << toasts.join("|").toStdString();
        }
        EXPECT_EQ(kit::open_dialogs(&window).isEmpty(), !c.asks);
        // The confirm case's dialog is left unanswered, so its row must still read "one" below.
        ASSERT_TRUE(process_events_until([&] { return !result->committing(); }, 15000));
        // Ends the transaction, whose SELECT holds a lock on the table that would block the final
        // DROP TABLE.
        if (c.open_transaction) {
            ASSERT_TRUE(run("ROLLBACK"));
        }
        EXPECT_EQ(scalar(driver, "SELECT name FROM " + table + " WHERE id = 1"), c.written);
        if (c.written == std::string("uno")) {
            QStringList after;
            for (auto* toast : window.findChildren<kit::ToastView*>()) after << toast->text();
            EXPECT_TRUE(after.contains("Committed 1 changes")) << after.join("|").toStdString();
        }
        // Toasts and dialogs are looked up through the shared window, so leftovers would be
        // counted in the next case.
        for (auto* open : kit::open_dialogs(&window)) open->cancel();
        qDeleteAll(window.findChildren<kit::ToastView*>());
        delete tab;
        QApplication::processEvents();
    }
    ASSERT_TRUE(driver->execute("public", "DROP TABLE " + table, 0));
}

}  // namespace
}  // namespace velmo::ui::content
