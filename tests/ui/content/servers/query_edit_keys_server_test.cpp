// A query result's staged edits against the PostgreSQL test server (which names each column's
// table): the data keys discard and commit them from the query tab and say so.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>

#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/actions/action.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::query_tab {
namespace {

TEST(PostgresQueryEdits, TheDataKeysDiscardAndCommitAResultsStagedEditsAndSaySo) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = test::postgres_driver(pg);
    ASSERT_TRUE(driver);
    const std::string table = "edit_keys_" + std::to_string(::getpid());
    for (const std::string& sql : {"DROP TABLE IF EXISTS " + table,
                                   "CREATE TABLE " + table + " (id int PRIMARY KEY, n text)",
                                   "INSERT INTO " + table + " VALUES (1, 'a')"}) {
        ASSERT_TRUE(driver->execute(std::nullopt, sql, 0)) << sql;
    }
    QWidget window;
    window.resize(1000, 700);
    window.show();
    auto* tab = new QueryTab(
        [](const std::string&) {
            return GuardProfile{"dev", storage::WriteProtection::Off};
        },
        &window);
    tab->resize(1000, 700);
    tab->show();
    tab->set_connection("c1", driver, pg.database);
    auto run = [&](const std::string& sql) {
        tab->set_sql(QString::fromStdString(sql));
        tab->execute(true);
        return test::process_events_until([&] { return !tab->runner().running(); }, 10000);
    };
    ASSERT_TRUE(run("SELECT id, n FROM " + table));
    auto* editor = tab->findChild<editing::GridEditor*>();
    ASSERT_NE(editor, nullptr);
    auto stage = [&](const char* text) {
        if (!test::process_events_until([&] { return editor->open_editor(0, 1); }, 10000))
            return false;
        QLineEdit* line = editor->open_editor_widget();
        if (!line) return false;
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        return tab->grid().staged_change_count() == 1;
    };
    auto toast_says = [&](const QString& text) {
        return test::process_events_until([&] {
            for (auto* toast : window.findChildren<kit::ToastView*>())
                if (toast->text() == text) return true;
            return false;
        });
    };
    ASSERT_TRUE(stage("b")) << tab->grid().read_only_reason();
    ASSERT_TRUE(actions::dispatch("table_tab::DiscardChanges", tab->editor()));
    EXPECT_EQ(tab->grid().staged_change_count(), 0u);
    EXPECT_TRUE(toast_says("Discarded uncommitted changes"));

    ASSERT_TRUE(stage("c"));
    ASSERT_TRUE(actions::dispatch("table_tab::CommitChanges", tab->editor()));
    EXPECT_TRUE(toast_says("Committed 1 changes"));
    EXPECT_EQ(tab->grid().staged_change_count(), 0u);
    auto written = driver->execute(std::nullopt, "SELECT n FROM " + table, 1);
    ASSERT_TRUE(written && written->first_cell());
    EXPECT_EQ(written->first_cell()->payload(), "c");
    delete tab;
    driver->execute(std::nullopt, "DROP TABLE " + table, 0);
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
