// A query result's staged edits against the PostgreSQL test server (which names each column's
// table): the data keys act on them from the query tab, and the run and close guards count a value
// still typed in a cell.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <utility>

#include "db/driver/cell_value.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/actions/action.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/selection.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"

namespace velmo::ui::content::query_tab {
namespace {

class PostgresQueryEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        driver_ = test::postgres_driver(pg);
        ASSERT_TRUE(driver_);
        for (const std::string& sql :
             {"DROP TABLE IF EXISTS " + table_,
              "CREATE TABLE " + table_ + " (id int PRIMARY KEY, n text)",
              "INSERT INTO " + table_ + " VALUES (1, 'a'), (2, 'b'), (3, 'c')"}) {
            ASSERT_TRUE(driver_->execute(std::nullopt, sql, 0)) << sql;
        }
        window_.resize(1000, 700);
        window_.show();
        tab_ = new QueryTab(
            [](const std::string&) {
                return GuardProfile{"dev", storage::WriteProtection::Off};
            },
            &window_);
        tab_->resize(1000, 700);
        tab_->show();
        tab_->set_connection("c1", driver_, pg.database);
        ASSERT_TRUE(run("SELECT id, n FROM " + table_ + " ORDER BY id"));
        editor_ = tab_->findChild<editing::GridEditor*>();
        ASSERT_NE(editor_, nullptr);
        // Editable once the table's structure has been read.
        ASSERT_TRUE(
            test::process_events_until([&] { return editor_->target().has_value(); }, 10000))
            << tab_->grid().read_only_reason();
    }
    void TearDown() override {
        delete tab_;
        if (driver_) driver_->execute(std::nullopt, "DROP TABLE IF EXISTS " + table_, 0);
    }

    bool run(const std::string& sql) {
        tab_->set_sql(QString::fromStdString(sql));
        tab_->execute(true);
        return test::process_events_until([&] { return !tab_->runner().running(); }, 10000);
    }
    // Opens the cell editor on a row's text column and types over it; nothing is staged yet.
    QLineEdit* type_into(std::size_t row, const char* text) {
        if (!editor_->open_editor(row, 1)) return nullptr;
        QLineEdit* line = editor_->open_editor_widget();
        if (!line) return nullptr;
        line->selectAll();
        QTest::keyClicks(line, text);
        return line;
    }
    bool stage(const char* text) {
        QLineEdit* line = type_into(0, text);
        if (!line) return false;
        QTest::keyClick(line, Qt::Key_Return);
        return tab_->grid().staged_change_count() == 1;
    }
    bool toast_says(const QString& text) {
        return test::process_events_until([&] {
            for (auto* toast : window_.findChildren<kit::ToastView*>())
                if (toast->text() == text) return true;
            return false;
        });
    }
    kit::Dialog* dialog() {
        kit::Dialog* found = nullptr;
        test::process_events_until([&] {
            const auto open = kit::open_dialogs(&window_);
            if (!open.isEmpty()) found = open.back();
            return found != nullptr;
        });
        return found;
    }
    grid::DataGrid* grid() const { return static_cast<DataGridResult&>(tab_->grid()).grid(); }

    std::shared_ptr<db::driver::Driver> driver_;
    const std::string table_ = "edit_keys_" + std::to_string(::getpid());
    QWidget window_;
    QueryTab* tab_ = nullptr;
    editing::GridEditor* editor_ = nullptr;
};

TEST_F(PostgresQueryEdits, TheDataKeysDiscardAndCommitAResultsStagedEditsAndSaySo) {
    ASSERT_TRUE(stage("b"));
    ASSERT_TRUE(actions::dispatch("table_tab::DiscardChanges", tab_->editor()));
    EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
    EXPECT_TRUE(toast_says("Discarded uncommitted changes"));

    ASSERT_TRUE(stage("c"));
    ASSERT_TRUE(actions::dispatch("table_tab::CommitChanges", tab_->editor()));
    EXPECT_TRUE(toast_says("Committed 1 changes"));
    EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
    auto written = driver_->execute(std::nullopt, "SELECT n FROM " + table_ + " WHERE id = 1", 1);
    ASSERT_TRUE(written && written->first_cell());
    EXPECT_EQ(written->first_cell()->payload(), "c");
}

TEST_F(PostgresQueryEdits, DeleteRowAndSetNullKeysActOnTheResultGrid) {
    shortcuts::global_keymap().clear();
    shortcuts::install_default_keymap();
    shortcuts::install_key_dispatcher();
    QApplication::setActiveWindow(&window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    auto& state = grid()->state();

    // Alt+N in an open cell editor closes it and stages NULL for its cell.
    QLineEdit* line = type_into(1, "typed");
    ASSERT_NE(line, nullptr);
    line->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return line->hasFocus(); }));
    QTest::keyClick(line, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(editor_->open_editor_widget(), nullptr);
    ASSERT_EQ(state.pending.updates.size(), 1u);
    EXPECT_TRUE(state.pending.updates.begin()->second.is_null());
    tab_->grid().discard_staged(false);

    // Ctrl+Backspace in the grid marks the cursor's row, or every selected row, for deletion.
    grid()->view()->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return grid()->view()->hasFocus(); }));
    grid()->view()->set_cursor_cell({0, 1});
    QTest::keyClick(grid()->view(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(state.pending.deleted, (std::set<std::size_t>{0}));
    grid::selection::select_rows(state, 1, false, false);
    grid::selection::select_rows(state, 2, true, false);
    ASSERT_EQ(state.selected_rows.size(), 2u);
    QTest::keyClick(grid()->view(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(state.pending.deleted, (std::set<std::size_t>{0, 1, 2}));
    EXPECT_EQ(tab_->grid().staged_change_count(), 3u);
    // The menu's Delete Row reaches the grid the same way.
    EXPECT_TRUE(actions::reachable("table_tab::DeleteRow", grid()->view()));
}

TEST_F(PostgresQueryEdits, TheRunAndCloseGuardsCountAValueStillTypedInACell) {
    struct Case {
        const char* name;
        bool close;  // the close guard, else the run guard
    };
    for (const Case& c : {Case{"close", true}, Case{"run", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(type_into(0, "typed"), nullptr);
        EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
        EXPECT_TRUE(tab_->has_pending_work());
        bool closed = false;
        if (c.close) {
            EXPECT_FALSE(tab_->confirm_close([&] { closed = true; }));
        } else {
            tab_->set_sql(QString::fromStdString("SELECT id, n FROM " + table_ + " ORDER BY id"));
            tab_->execute(true);
            EXPECT_FALSE(tab_->runner().running());
        }
        kit::Dialog* asked = dialog();
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
        // The typed value was staged for its cell before the question; Cancel keeps it.
        EXPECT_EQ(editor_->open_editor_widget(), nullptr);
        EXPECT_EQ(tab_->grid().staged_change_count(), 1u);
        QTest::mouseClick(asked->cancel_button(), Qt::LeftButton);
        ASSERT_TRUE(
            test::process_events_until([&] { return kit::open_dialogs(&window_).isEmpty(); }));
        EXPECT_FALSE(closed);
        EXPECT_EQ(tab_->grid().staged_change_count(), 1u);
        tab_->grid().discard_staged(false);
    }
    // Typing the cell's own value back leaves nothing to lose: the tab closes at once.
    ASSERT_NE(type_into(0, "a"), nullptr);
    EXPECT_TRUE(tab_->confirm_close([] {}));
}

// A tab torn down with a cell editor still open and holding text (as a quit after its own
// question does) goes quietly and writes nothing.
TEST_F(PostgresQueryEdits, ATabTornDownWithAValueStillTypedInACellWritesNothing) {
    ASSERT_NE(type_into(0, "torn"), nullptr);
    delete std::exchange(tab_, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    const auto rows =
        driver_->execute(std::nullopt, "SELECT n FROM " + table_ + " WHERE id = 1", 10);
    ASSERT_TRUE(rows && rows->first_rows());
    EXPECT_EQ(db::driver::cell_display_text(rows->first_rows()->cell(0, 0)), "a");
}

// Discard takes a value still typed in a cell, whether the key, the menu or the bar asks: the
// key and the menu drop it at once, the bar asks first.
TEST_F(PostgresQueryEdits, DiscardTakesAValueStillTypedInACell) {
    // The data key's action, as the Data menu and Ctrl+Shift+Backspace send it: nothing staged
    // yet, so the editor closes without its text and nothing is announced.
    QLineEdit* line = type_into(0, "typed");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(actions::dispatch("table_tab::DiscardChanges", line));
    EXPECT_EQ(editor_->open_editor_widget(), nullptr);
    EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
    EXPECT_FALSE(tab_->has_pending_work());
    EXPECT_TRUE(window_.findChildren<kit::ToastView*>().isEmpty());

    // With a staged value beside the typed one, both go and the user is told.
    ASSERT_TRUE(stage("b"));
    ASSERT_NE(type_into(1, "typed"), nullptr);
    ASSERT_TRUE(actions::dispatch("table_tab::DiscardChanges", editor_->open_editor_widget()));
    EXPECT_EQ(editor_->open_editor_widget(), nullptr);
    EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
    EXPECT_TRUE(toast_says("Discarded uncommitted changes"));

    // The bar's Discard, clicked while the cell editor is open, asks about the typed value.
    ASSERT_NE(type_into(2, "typed"), nullptr);
    auto* bar = editor_->bar();
    ASSERT_TRUE(bar->isVisible());
    QTest::mouseClick(bar->discard_button(), Qt::LeftButton);
    kit::Dialog* asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
    QTest::mouseClick(asked->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return kit::open_dialogs(&window_).isEmpty(); }));
    EXPECT_EQ(editor_->open_editor_widget(), nullptr);
    EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
    EXPECT_FALSE(bar->isVisible());
}

// Showing another result of the run drops the shown one's staged edits only after the user
// agrees, a typed value counted with them, from the result tabs and the messages list alike.
TEST_F(PostgresQueryEdits, SwitchingResultsAsksBeforeStagedEditsGo) {
    const std::string select = "SELECT id, n FROM " + table_ + " ORDER BY id";
    ASSERT_TRUE(run(select + ";\n" + select));
    ASSERT_EQ(tab_->results().size(), 2u);
    ASSERT_EQ(tab_->active_result(), 1u);
    ASSERT_TRUE(test::process_events_until([&] { return editor_->target().has_value(); }, 10000));
    auto* section = tab_->result_section();
    QTabBar* tabs = section->result_tabs();
    struct Case {
        const char* name;
        bool typed_only;  // the value is still in the cell editor, nothing staged
        bool messages;    // the messages list's row, else the result tab
    };
    for (const Case& c : {Case{"staged, tab", false, false}, Case{"typed, tab", true, false},
                          Case{"staged, message row", false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.typed_only)
            ASSERT_NE(type_into(0, "typed"), nullptr);
        else
            ASSERT_TRUE(stage("typed"));
        const auto pick_first = [&] {
            if (!c.messages) {
                tabs->setCurrentIndex(0);
                return;
            }
            tab_->set_result_pane(ResultPane::Messages);
            QListWidget* list = section->messages();
            ASSERT_EQ(list->count(), 2);
            emit list->itemClicked(list->item(0));
        };
        pick_first();
        kit::Dialog* asked = dialog();
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
        // Cancel: the result and its edit stay, and the tabs still mark it.
        QTest::mouseClick(asked->cancel_button(), Qt::LeftButton);
        ASSERT_TRUE(
            test::process_events_until([&] { return kit::open_dialogs(&window_).isEmpty(); }));
        EXPECT_EQ(tab_->active_result(), 1u);
        EXPECT_EQ(tab_->grid().staged_change_count(), 1u);
        if (!c.messages) {
            EXPECT_EQ(tabs->currentIndex(), 1);
        }
        // Agreeing drops the edit and shows the other result.
        pick_first();
        asked = dialog();
        ASSERT_NE(asked, nullptr);
        QTest::mouseClick(asked->confirm_button(), Qt::LeftButton);
        ASSERT_TRUE(
            test::process_events_until([&] { return kit::open_dialogs(&window_).isEmpty(); }));
        EXPECT_EQ(tab_->active_result(), 0u);
        EXPECT_EQ(tab_->grid().staged_change_count(), 0u);
        // Nothing staged: the switch back is at once.
        tab_->set_result_pane(ResultPane::Data);
        tab_->select_result(1);
        EXPECT_TRUE(kit::open_dialogs(&window_).isEmpty());
        ASSERT_EQ(tab_->active_result(), 1u);
        ASSERT_TRUE(
            test::process_events_until([&] { return editor_->target().has_value(); }, 10000));
    }
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
