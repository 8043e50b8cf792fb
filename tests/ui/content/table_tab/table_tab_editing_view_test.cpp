// Editing in a table tab on the offscreen platform against SQLite: typing into cells and
// committing with the keyboard, the question before a reload drops staged edits, the cell menu's
// filter commands, the filter statement preview, refresh, row commands and a keyless table.

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "filter_bar_testing.h"
#include "tab_probes.h"
#include "table_tab_fixture.h"
#include "ui/actions/action.h"
#include "ui/content/editing/cell_editor_dialog.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/context_menu.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/paging_group.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::content::table_tab {
namespace {

using testing::TableTabView;
using velmo::test::process_events_until;

class TableTabEditing : public TableTabView {
  protected:
    void open_ready(std::int64_t limit = 100, const std::string& table = "t") {
        open(limit, table);
        wait_structure();
    }
    QLineEdit* type_into(int row, int column, const QString& text) {
        return testing::type_into_cell(tab_, row, column, text);
    }
    bool action(const char* name) { return testing::grid_action(tab_, name); }
    // Filters to grp = 'a', sorted by id downwards; the filter it applied.
    std::vector<db::driver::FilterCondition> show_grp_a_newest_first() {
        std::vector<db::driver::FilterCondition> grp_a{
            {"grp", {db::driver::CellValue::from_text("a")}, db::driver::FilterOperator::Eq}};
        tab_->apply_filter(grp_a);
        wait_page();
        tab_->set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Descending});
        wait_page();
        return grp_a;
    }
    kit::Dialog* dialog() { return testing::newest_dialog(tab_); }
    QStringList toasts() const { return testing::toast_texts(tab_); }
    void row_action(grid::RowMenuCommand command) {
        emit tab_->grid()->row_action_requested(command, grid::CopyFormat::Tsv, 0);
    }
    // Every way into an edit of row 0 (a selected row) shows `text`, each press on its own.
    void each_edit_says(const QString& text) {
        const auto says = [&](const char* press, const std::function<void()>& step) {
            qDeleteAll(tab_->findChildren<kit::ToastView*>());
            step();
            EXPECT_TRUE(toasts().contains(text)) << press;
        };
        says("duplicate", [&] { row_action(grid::RowMenuCommand::Duplicate); });
        says("add row", [&] { row_action(grid::RowMenuCommand::AddRow); });
        says("delete", [&] { row_action(grid::RowMenuCommand::Delete); });
        says("duplicate key", [&] { action("table_tab::DuplicateRow"); });
        says("set null", [&] {
            emit tab_->grid()->cell_action_requested(
                static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 2);
        });
        says("typing", [&] { EXPECT_EQ(type_into(0, 2, "z"), nullptr); });
    }
    // The right click menu of a cell holds an entry of this label, in a submenu or not.
    bool menu_offers(std::size_t row, std::size_t column, const QString& label) {
        QMenu menu;
        grid::fill_cell_context_menu(&menu, tab_->grid()->state(), row, column);
        std::function<bool(QMenu*)> find = [&](QMenu* m) {
            for (QAction* a : m->actions())
                if (a->text() == label || (a->menu() && find(a->menu()))) return true;
            return false;
        };
        return find(&menu);
    }
};

// The row keys follow the view shown: in Structure they reach the structure's draft and never
// the hidden grid's rows, Duplicate, Set NULL and the filter key do nothing there, and back in
// Data they act on the rows again. Dispatched from the bottom bar, outside the structure view.
TEST_F(TableTabEditing, RowKeysActOnTheViewShown) {
    open_ready();
    auto* from = tab_->findChild<QWidget*>("table_tab_bottom_bar");
    ASSERT_NE(from, nullptr);
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
    auto* view = tab_->structure_view();
    ASSERT_TRUE(process_events_until(
        [&] { return view->state() == structure::StructureLoadState::Loaded; }));
    ASSERT_TRUE(actions::dispatch("table_tab::AddRow", from));
    EXPECT_EQ(view->change_count(), 1u) << "a column added to the draft";
    for (const char* name :
         {"table_tab::DuplicateRow", "table_tab::ToggleFilter", "sql_editor::SetNull"})
        EXPECT_FALSE(actions::handles(tab_, name)) << name;
    ASSERT_TRUE(actions::dispatch("table_tab::DiscardChanges", from));
    EXPECT_EQ(view->change_count(), 0u);
    EXPECT_EQ(tab_->pending_count(), 0u) << "the grid's rows were never touched";
    EXPECT_FALSE(tab_->filter_bar_visible());

    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Data));
    ASSERT_TRUE(actions::dispatch("table_tab::AddRow", from));
    EXPECT_EQ(tab_->pending_count(), 1u);
    EXPECT_EQ(view->change_count(), 0u);
}

TEST_F(TableTabEditing, ANewRowIsSelectedAndShownAboveThePendingBar) {
    open_ready();
    tab_->resize(900, 320);
    QApplication::processEvents();
    auto* view = tab_->grid()->view();
    for (const bool by_key : {false, true}) {
        if (by_key) {
            ASSERT_TRUE(actions::dispatch("table_tab::AddRow", view));  // what Ctrl+I runs
        } else {
            click("btn-add-row");
        }
        const auto& s = tab_->grid()->state();
        const std::size_t added = s.row_count() - 1;
        ASSERT_EQ(s.pending.inserted.size(), by_key ? 2u : 1u);
        EXPECT_EQ(s.selected_rows, (std::set<std::size_t>{added}));
        QApplication::processEvents();
        const QRect cell = view->visualRect(view->model()->index(static_cast<int>(added), 0));
        ASSERT_TRUE(view->viewport()->rect().contains(cell)) << "the new row is in view";
        auto* bar = tab_->findChild<editing::PendingBarWidget*>("table-pending-bar");
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        const int bar_top = bar->mapTo(tab_, QPoint(0, 0)).y();
        const int cell_bottom = view->viewport()->mapTo(tab_, cell.bottomLeft()).y();
        EXPECT_LE(cell_bottom, bar_top) << "and not under the pending-changes bar";
    }
}

TEST_F(TableTabEditing, TypedCellsCommitWithTheKeyboardAndReadBackAsWritten) {
    open_ready();
    QLineEdit* line = type_into(0, 2, "typed");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->placeholderText(), "Value");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(tab_->pending_count(), 1u);
    EXPECT_TRUE(tab_->grid()->state().is_modified_cell(0, 2));
    // Alt+N in an open editor stages NULL and drops the typed text.
    line = type_into(1, 2, "dropped");
    ASSERT_NE(line, nullptr);
    // Sent from the editor itself, where the focus is while typing.
    EXPECT_TRUE(actions::dispatch("sql_editor::SetNull", line));
    EXPECT_EQ(tab_->editor()->open_editor_widget(), nullptr);
    EXPECT_EQ(tab_->pending_count(), 2u);

    tab_->grid()->view()->set_cursor_cell({2, 1});
    EXPECT_TRUE(action("table_tab::DeleteRow"));
    EXPECT_TRUE(action("table_tab::AddRow"));
    EXPECT_EQ(tab_->pending_count(), 4u);

    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT note FROM t WHERE id = 1"), "typed");
    EXPECT_EQ(scalar("SELECT note IS NULL FROM t WHERE id = 2"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM t WHERE id = 3"), "0");
    // The added row took the key the database gave it: the page read back shows it.
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), "25");
    EXPECT_EQ(ids().back(), "26");
    EXPECT_TRUE(toasts().contains("Committed 4 changes")) << toasts().join("|").toStdString();
}

// A commit the database refuses is rolled back whole: the staged changes stay for another try.
TEST_F(TableTabEditing, ARefusedCommitIsRolledBackAndKeepsTheStagedChanges) {
    open_ready(10);
    run("CREATE TRIGGER no_b BEFORE UPDATE ON t WHEN NEW.note = 'b' BEGIN SELECT RAISE(ABORT, "
        "'no b here'); END");
    QLineEdit* line = type_into(0, 2, "a");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    line = type_into(1, 2, "b");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(tab_->pending_count(), 2u);
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    // A toast, not a notice above the grid that a Discard would leave standing.
    const QString failed =
        "Commit failed, changes rolled back: Change 2 failed: SQLite error: no b here";
    ASSERT_TRUE(process_events_until([&] { return toasts().contains(failed); }))
        << toasts().join("|").toStdString();
    auto* error = tab_->findChild<QLabel*>("page_error");
    EXPECT_TRUE(!error || !error->isVisible());
    EXPECT_EQ(tab_->pending_count(), 2u);
    // The bar shows its whole count again once the commit has ended.
    auto* bar = tab_->findChild<editing::PendingBarWidget*>("table-pending-bar");
    ASSERT_NE(bar, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(bar->summary_label()->text(), "2 unsaved changes");
    EXPECT_GE(bar->summary_label()->width(), bar->summary_label()->sizeHint().width());
    EXPECT_GE(bar->width(), bar->sizeHint().width());
    EXPECT_EQ(scalar("SELECT note FROM t WHERE id = 1"), "n1");
}

TEST_F(TableTabEditing, ReloadsAskBeforeDroppingStagedEdits) {
    open_ready(10);
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    ASSERT_EQ(tab_->pending_count(), 1u);
    // Next page: the question comes first, and Cancel keeps the page and the edit.
    click("btn-next-page");
    kit::Dialog* asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
    asked->cancel();
    QApplication::processEvents();
    EXPECT_EQ(ids().front(), "1");
    EXPECT_EQ(tab_->pending_count(), 1u);
    // A sort asked for meanwhile waits too; the header keeps the sort in force.
    tab_->set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Descending});
    EXPECT_FALSE(tab_->grid()->state().sort);
    asked = dialog();
    ASSERT_NE(asked, nullptr);
    asked->confirm_button()->click();
    wait_page();
    EXPECT_EQ(ids().front(), "25");
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_EQ(scalar("SELECT grp FROM t WHERE id = 1"), "a");  // nothing was written
}

// A reload that would show what is shown already does nothing, not even ask; staged structure
// changes count in the question of any reload and go with the data edits.
TEST_F(TableTabEditing, ReloadsOfWhatIsShownAreIgnoredAndStructureChangesCount) {
    open_ready(10);
    const auto grp_a = show_grp_a_newest_first();
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    ASSERT_EQ(tab_->pending_count(), 1u);
    const std::function<void()> same[] = {
        [&] { tab_->apply_filter(grp_a); },
        [&] {
            tab_->set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Descending});
        },
    };
    for (const auto& again : same) {
        again();
        QApplication::processEvents();
        EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());
        EXPECT_FALSE(tab_->loading());
        EXPECT_EQ(tab_->pending_count(), 1u);
    }
    // A new limit while a page loads keeps the load that runs; a refresh reads the table
    // afresh, its structure too.
    tab_->discard();
    tab_->load_page();
    ASSERT_TRUE(tab_->loading());
    tab_->refresh();
    EXPECT_EQ(tab_->model().structure_state(), StructureState::Loading);
    tab_->set_limit(5);
    EXPECT_EQ(tab_->model().paging().limit(), 10u);
    // The Limit / Offset popover still offers the limit in force.
    click("btn-page-settings");
    auto* popover = tab_->findChild<PagePopover*>("page-popover");
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_EQ(popover->findChild<QLineEdit*>("limit_input")->text(), "10");
    popover->hide();
    wait_page();
    wait_structure();

    auto* view = tab_->structure_view();
    QTest::mouseClick(tab_->findChild<QPushButton*>("btn-view-structure"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until(
        [&] { return view->state() == structure::StructureLoadState::Loaded; }));
    view->apply_draft_edit(structure::StructureSection::Columns, 1, db::structure::kColumnComment,
                           "x");
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    tab_->set_sort(std::nullopt);
    kit::Dialog* asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Discard 2 uncommitted changes?");
    asked->confirm_button()->click();
    wait_page();
    EXPECT_EQ(view->change_count(), 0u);
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_FALSE(tab_->model().sort());
}

// A structure change never runs over staged data edits (their rows and columns would point at
// other cells), stages nothing while it runs (each press says why), and reloads the table's new
// shape once applied.
TEST_F(TableTabEditing, StructureChangesWaitForStagedEditsAndReloadTheNewShape) {
    open_ready();
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 2);
    ASSERT_EQ(tab_->pending_count(), 1u);
    EXPECT_FALSE(tab_->on_structure_event(StructureEvent::ApplyRequested));
    EXPECT_TRUE(toasts().contains("Commit or discard data changes before changing the structure"));
    tab_->discard();
    ASSERT_EQ(tab_->pending_count(), 0u);

    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::ApplyRequested));
    EXPECT_EQ(type_into(0, 2, "x"), nullptr);
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 2);
    EXPECT_EQ(tab_->pending_count(), 0u);
    tab_->grid()->state().selected_rows = {0};
    each_edit_says("A structure change is being applied; try again once it is done");
    EXPECT_EQ(tab_->pending_count(), 0u);
    run("ALTER TABLE t ADD COLUMN added TEXT DEFAULT 'd'");
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::Applied));
    wait_page();
    wait_structure();
    EXPECT_EQ(tab_->grid()->state().columns(),
              (std::vector<std::string>{"id", "grp", "note", "added"}));
    QLineEdit* line = type_into(0, 3, "typed");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(tab_->pending_count(), 1u);

    // From a later page of a filtered, sorted view: the same page and filter, no sort.
    tab_->discard();
    show_grp_a_newest_first();
    tab_->set_limit(5);
    wait_page();
    tab_->next_page();
    wait_page();
    ASSERT_EQ(tab_->model().paging().offset(), 5u);
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::ApplyRequested));
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::Applied));
    wait_page();
    wait_structure();
    EXPECT_EQ(tab_->model().paging().offset(), 5u);
    EXPECT_EQ(tab_->model().query().conditions.size(), 1u);
    EXPECT_FALSE(tab_->model().sort());
    EXPECT_EQ(ids(), (std::vector<std::string>{"11", "13", "15", "17", "19"}));

    // A failed apply lets staging go on too.
    tab_->discard();
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::ApplyRequested));
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::ApplyFailed));
    ASSERT_NE(type_into(1, 3, "again"), nullptr);
}

// With the structure cache tabs share, an applied change reads the table again instead of the
// cached description: edits then write to the columns the table has now.
TEST_F(TableTabEditing, AnAppliedStructureChangeReadsPastTheSharedCache) {
    auto cache = std::make_shared<SchemaCache>();
    tab_ = new TableTab(driver_, {"main", "", "t"}, 100, nullptr, {cache, "c1"});
    tab_->resize(900, 600);
    tab_->show();
    wait_page();
    wait_structure();
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::ApplyRequested));
    run("ALTER TABLE t RENAME COLUMN note TO remark");
    run("ALTER TABLE t ADD COLUMN added TEXT");
    ASSERT_TRUE(tab_->on_structure_event(StructureEvent::Applied));
    wait_page();
    wait_structure();
    ASSERT_EQ(tab_->grid()->state().columns(),
              (std::vector<std::string>{"id", "grp", "remark", "added"}));
    const auto cached = cache->get(tab_->structure_key());
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(cached->columns.columns.size(), 4u);
    EXPECT_EQ(cached->columns.columns[2].name, "remark");
    QLineEdit* line = type_into(0, 3, "typed");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(tab_->pending_count(), 1u);
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT added FROM t WHERE id = 1"), "typed");
}

// The Structure mode through the tab: it loads when shown, refuses to run over staged data
// edits, and a confirmed rename reloads the grid under the new column name.
TEST_F(TableTabEditing, StructureModeRenamesAColumnAndTheGridFollows) {
    open_ready();
    auto* view = tab_->structure_view();
    QTest::mouseClick(tab_->findChild<QPushButton*>("btn-view-structure"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until(
        [&] { return view->state() == structure::StructureLoadState::Loaded; }));
    EXPECT_EQ(tab_->view_mode(), ViewMode::Structure);
    view->apply_draft_edit(structure::StructureSection::Columns, 2, db::structure::kColumnName,
                           "remark");
    ASSERT_EQ(view->change_count(), 1u);

    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    ASSERT_EQ(tab_->pending_count(), 1u);
    QSignalSpy applied(tab_, &TableTab::structure_applied);
    view->apply_changes();
    EXPECT_TRUE(toasts().contains("Commit or discard data changes before changing the structure"));
    EXPECT_FALSE(view->executing());
    tab_->discard();

    QSignalSpy finished(view, &structure::StructureView::apply_finished);
    view->apply_changes();
    kit::Dialog* dialog = nullptr;
    ASSERT_TRUE(process_events_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kit::Dialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    QTest::mouseClick(dialog->findChild<QPushButton*>("kit-dialog-confirm"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(5000));
    wait_page();
    wait_structure();
    EXPECT_EQ(tab_->grid()->state().columns(), (std::vector<std::string>{"id", "grp", "remark"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM t WHERE remark IS NOT NULL"), "20");
    // Only the run that changed the table tells the object tree.
    EXPECT_EQ(applied.count(), 1);

    // A refresh asks before it drops staged structure changes and data edits together. The
    // structure view reloads after the run, and takes edits only once it has.
    ASSERT_TRUE(process_events_until(
        [&] { return view->state() == structure::StructureLoadState::Loaded; }));
    view->apply_draft_edit(structure::StructureSection::Columns, 1, db::structure::kColumnComment,
                           "x");
    ASSERT_EQ(view->change_count(), 1u);
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    tab_->refresh();
    kit::Dialog* ask = nullptr;
    ASSERT_TRUE(process_events_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kit::Dialog*>(w); d && d->isVisible()) ask = d;
        return ask != nullptr;
    }));
    EXPECT_EQ(ask->title(), "Discard 2 uncommitted changes?");
    EXPECT_EQ(view->change_count(), 1u);
    QTest::mouseClick(ask->findChild<QPushButton*>("kit-dialog-confirm"), Qt::LeftButton);
    EXPECT_EQ(view->change_count(), 0u);
    EXPECT_EQ(tab_->pending_count(), 0u);
}

TEST_F(TableTabEditing, ANewTriggerOpensAQueryWithItsStatement) {
    open_ready();
    QSignalSpy opened(tab_, &TableTab::open_query);
    tab_->on_structure_event(StructureEvent::NewTrigger,
                             "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), "New Trigger");
    EXPECT_EQ(opened[0][1].toString(), "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END");
}

TEST_F(TableTabEditing, FilterByValueAppendsToTheFilterInForce) {
    open_ready();
    // grp = 'a' from the cell of row 0, then note IS NULL from row 4 on top of it.
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(db::driver::FilterOperator::Eq), 0, 1);
    wait_page();
    EXPECT_TRUE(tab_->filter_bar_visible());
    EXPECT_EQ(ids().size(), 13u);
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(db::driver::FilterOperator::IsNull), 2, 2);
    wait_page();
    EXPECT_EQ(ids(), (std::vector<std::string>{"5", "15", "25"}));
    EXPECT_EQ(tab_->filter_bar()->condition_count(), 2u);
}

TEST_F(TableTabEditing, FilterPreviewShowsTheStatementAndCopiesIt) {
    open_ready(20);
    tab_->toggle_filter_bar();
    testing::fill_row(tab_->filter_bar(), 0, "grp", db::driver::FilterOperator::Eq, "it's");
    click("btn-next-page");  // the preview shows the first page whatever page is shown
    wait_page();
    click("filter-sql");
    kit::Dialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Filter Query");
    auto* preview = shown->findChild<statement_dialog::StatementPreview*>();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->statements().size(), 1);
    const QString text = preview->statements().front();
    EXPECT_TRUE(text.contains("'it''s'")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("LIMIT 20;")) << text.toStdString();
    EXPECT_FALSE(text.contains("OFFSET"));
    shown->confirm_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    // Nothing ran: the grid still shows the unfiltered second page.
    EXPECT_EQ(ids().front(), "21");
}

TEST_F(TableTabEditing, RefreshKeepsTheSelectedRowAndForgetsTheCount) {
    open_ready();
    click("btn-count-rows");
    ASSERT_TRUE(process_events_until([&] { return tab_->model().row_count().has_value(); }));
    tab_->grid()->view()->set_cursor_cell({4, 1});
    run("DELETE FROM t WHERE id IN (1, 2)");
    tab_->refresh();
    wait_page();
    EXPECT_FALSE(tab_->model().row_count());
    // Row id 5 moved up two places; the cursor followed it.
    const auto cursor = tab_->grid()->view()->cursor_cell();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->row, 2u);
    EXPECT_EQ(ids()[cursor->row], "5");
}

TEST_F(TableTabEditing, RowCommandsNeedARowAndKeylessTablesAreReadOnly) {
    open_ready();
    tab_->grid()->view()->selectionModel()->clear();
    EXPECT_TRUE(actions::dispatch("table_tab::DuplicateRow", tab_->grid()->view()));
    EXPECT_TRUE(toasts().contains("Select a row first"));
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_TRUE(action("table_tab::ToggleFilter"));
    EXPECT_TRUE(tab_->filter_bar_visible());
    delete tab_;
    tab_ = nullptr;

    run("CREATE TABLE loose (a TEXT, b TEXT)");
    run("INSERT INTO loose VALUES ('x', 'y')");
    open_ready(100, "loose");
    // The menus still offer the edits; choosing one says why it cannot be.
    EXPECT_TRUE(tab_->editable());
    EXPECT_TRUE(menu_offers(0, 1, "Set to NULL"));
    EXPECT_TRUE(menu_offers(0, 1, "Delete This Row"));
    EXPECT_TRUE(tab_->findChild<QPushButton*>("btn-add-row")->isEnabled());
    // Each way into an edit says why it cannot be, and nothing is staged or opened.
    const auto says_no_key = [&](const std::function<void()>& step) {
        qDeleteAll(tab_->findChildren<kit::ToastView*>());
        step();
        return toasts().contains("This table has no primary key, so it can't be edited");
    };
    EXPECT_TRUE(says_no_key([&] { EXPECT_EQ(type_into(0, 0, "z"), nullptr); }));
    EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());
    EXPECT_TRUE(says_no_key([&] { action("table_tab::AddRow"); }));
    EXPECT_TRUE(says_no_key([&] {
        emit tab_->grid()->cell_action_requested(
            static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    }));
    EXPECT_TRUE(says_no_key([&] {
        emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv,
                                                0);
    }));
    EXPECT_EQ(tab_->pending_count(), 0u);
}

// While a refresh reads the rows again, or a commit runs, the old rows stay on screen and the
// tab still offers its edits: each way into one says why it waits, stages nothing, and once the
// rows are back the same press duplicates the row.
TEST_F(TableTabEditing, EditsWhileRowsLoadOrACommitRunsSayWhyAndWorkAfterwards) {
    open_ready();
    tab_->grid()->state().selected_rows = {0};

    tab_->refresh();
    ASSERT_TRUE(tab_->loading());
    EXPECT_TRUE(tab_->editable());
    each_edit_says("The rows are still loading; try again once they are shown");
    EXPECT_EQ(tab_->pending_count(), 0u);
    wait_page();
    wait_structure();
    row_action(grid::RowMenuCommand::Duplicate);
    ASSERT_EQ(tab_->pending_count(), 1u);

    ASSERT_TRUE(tab_->editor()->commit());
    ASSERT_TRUE(tab_->committing());
    each_edit_says("A commit is running; try again once it is done");
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), "26");
}

// The Discard command drops what is staged at once and says so; with nothing staged it only
// closes the cell editor, without a word.
TEST_F(TableTabEditing, DiscardDropsTheStagedEditsWithANotice) {
    open_ready();
    QLineEdit* line = type_into(0, 2, "typed");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(tab_->pending_count(), 1u);
    EXPECT_TRUE(action("table_tab::DiscardChanges"));
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());
    EXPECT_EQ(toasts().count("Discarded unsaved changes"), 1);

    ASSERT_NE(type_into(1, 2, "open"), nullptr);
    EXPECT_TRUE(action("table_tab::DiscardChanges"));
    EXPECT_EQ(tab_->editor()->open_editor_widget(), nullptr);
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_EQ(toasts().count("Discarded unsaved changes"), 1);

    // The pending bar's Discard and the Discard key on the grid do the same: nothing reloads,
    // so nothing asks.
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(tab_->editor()->bar()->discard_button(), Qt::LeftButton); },
        [&] {
            QTest::keyClick(tab_->grid()->view(), Qt::Key_Backspace,
                            Qt::ControlModifier | Qt::ShiftModifier);
        },
    };
    for (const auto& discard : ways) {
        qDeleteAll(tab_->findChildren<kit::ToastView*>());
        emit tab_->grid()->cell_action_requested(
            static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
        ASSERT_EQ(tab_->pending_count(), 1u);
        discard();
        QApplication::processEvents();
        EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());
        EXPECT_EQ(tab_->pending_count(), 0u);
        EXPECT_EQ(toasts().count("Discarded unsaved changes"), 1);
    }
}

// Discard in the rows' views drops the staged row edits only: a structure draft not yet
// applied stays, whether the action, the pending bar's button or the grid's key asks.
TEST_F(TableTabEditing, DiscardInDataKeepsTheStructureDraft) {
    open_ready();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Structure));
    auto* view = tab_->structure_view();
    ASSERT_TRUE(process_events_until(
        [&] { return view->state() == structure::StructureLoadState::Loaded; }));
    view->add_row();
    ASSERT_EQ(view->change_count(), 1u);
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Data));
    const std::function<void()> ways[] = {
        [&] { EXPECT_TRUE(action("table_tab::DiscardChanges")); },
        [&] { QTest::mouseClick(tab_->editor()->bar()->discard_button(), Qt::LeftButton); },
        [&] {
            QTest::keyClick(tab_->grid()->view(), Qt::Key_Backspace,
                            Qt::ControlModifier | Qt::ShiftModifier);
        },
    };
    for (const auto& discard : ways) {
        emit tab_->grid()->cell_action_requested(
            static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
        ASSERT_EQ(tab_->pending_count(), 1u);
        discard();
        QApplication::processEvents();
        EXPECT_EQ(tab_->pending_count(), 0u);
        EXPECT_EQ(view->change_count(), 1u) << "the structure's draft is still there";
    }
}

// The connection's write protection, read at every commit: read-only refuses, "confirm writes"
// and an unknown profile show the statements first.
TEST_F(TableTabEditing, WriteProtectionDecidesHowACommitRuns) {
    std::optional<storage::WriteProtection> level = storage::WriteProtection::ReadOnly;
    open_ready();
    tab_->set_write_protection_source([&] { return level; });
    EXPECT_FALSE(tab_->findChild<QPushButton*>("btn-add-row")->isEnabled());
    // The edits are offered and refused with the reason, for each way into them.
    for (const char* entry : {"Set to NULL", "Set to Empty String", "Edit…", "Add Row",
                              "Duplicate This Row", "Delete This Row"})
        EXPECT_TRUE(menu_offers(0, 1, entry)) << entry;
    const auto says_read_only = [&](const std::function<void()>& step) {
        qDeleteAll(tab_->findChildren<kit::ToastView*>());
        step();
        return toasts().contains("Read-only connection, data cannot be changed");
    };
    EXPECT_TRUE(says_read_only([&] {
        emit tab_->grid()->cell_action_requested(
            static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    }));
    EXPECT_TRUE(says_read_only([&] {
        emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Duplicate,
                                                grid::CopyFormat::Tsv, 0);
    }));
    EXPECT_TRUE(says_read_only([&] { EXPECT_EQ(type_into(0, 2, "z"), nullptr); }));
    EXPECT_EQ(tab_->pending_count(), 0u);
    // A commit with nothing staged still hears why nothing could be written.
    EXPECT_TRUE(says_read_only([&] { action("table_tab::CommitChanges"); }));

    level = storage::WriteProtection::Confirm;
    tab_->set_write_protection_source([&] { return level; });
    ASSERT_TRUE(tab_->editable());
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    kit::Dialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Commit 1 change?");
    // The connection turns read-only while the dialog is open: confirming writes nothing.
    level = storage::WriteProtection::ReadOnly;
    shown->confirm_button()->click();
    QApplication::processEvents();
    EXPECT_FALSE(tab_->committing());
    EXPECT_EQ(scalar("SELECT grp FROM t WHERE id = 1"), "a");
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    EXPECT_TRUE(toasts().contains("Read-only connection, data cannot be changed"));
    EXPECT_EQ(tab_->pending_count(), 1u);
    // "Preview SQL…" asks as a commit does: the warning, and no statements to confirm.
    for (auto* open : kit::open_dialogs(tab_)) open->reject();
    qDeleteAll(tab_->findChildren<kit::ToastView*>());
    QTest::mouseClick(tab_->editor()->bar()->preview_button(), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] {
        return toasts().contains("Read-only connection, data cannot be changed") ||
               !kit::open_dialogs(tab_).isEmpty();
    }));
    EXPECT_TRUE(toasts().contains("Read-only connection, data cannot be changed"));
    EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());

    // Unknown profile: shown first too; its Commit writes.
    level.reset();
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    shown = nullptr;
    ASSERT_TRUE(process_events_until([&] {
        for (auto* d : kit::open_dialogs(tab_))
            if (d->title() == "Commit 1 change?" && d->isVisible()) shown = d;
        return shown != nullptr;
    }));
    shown->confirm_button()->click();
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT grp IS NULL FROM t WHERE id = 1"), "1");
}

// A duplicate copies what each selected row shows but the values the server numbers itself; a
// key the user gave is copied too, for the user to change.
TEST_F(TableTabEditing, DuplicatesCopyTheRowsButTheNumberedKey) {
    run("UPDATE t SET note = 'typed' WHERE id = 1");
    open_ready();
    auto& s = tab_->grid()->state();
    const auto duplicate = [&](std::size_t row) {
        emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Duplicate,
                                                grid::CopyFormat::Tsv, row);
    };
    using Cells = std::vector<std::optional<db::driver::CellValue>>;
    const auto T = [](const char* text) { return db::driver::CellValue::from_text(text); };
    duplicate(0);
    ASSERT_EQ(s.pending.inserted.size(), 1u);
    EXPECT_EQ(s.pending.inserted[0], (Cells{std::nullopt, T("a"), T("typed")}));
    // Each selected row, in order.
    s.selected_rows = {1, 2};
    duplicate(2);
    ASSERT_EQ(s.pending.inserted.size(), 3u);
    EXPECT_EQ(s.pending.inserted[1], (Cells{std::nullopt, T("b"), T("n2")}));
    EXPECT_EQ(s.pending.inserted[2], (Cells{std::nullopt, T("a"), T("n3")}));
    EXPECT_EQ(s.selected_rows, (std::set<std::size_t>{27}));
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT count(*) FROM t WHERE note = 'typed'"), "2");
    delete tab_;
    tab_ = nullptr;

    run("CREATE TABLE codes (code TEXT PRIMARY KEY, name TEXT)");
    run("INSERT INTO codes VALUES ('x1', 'first')");
    open_ready(100, "codes");
    duplicate(0);
    ASSERT_EQ(tab_->grid()->state().pending.inserted.size(), 1u);
    EXPECT_EQ(tab_->grid()->state().pending.inserted[0], (Cells{T("x1"), T("first")}));
}

// Selected rows copied as INSERT statements run back as one script, as a query tab runs it, and
// give the rows as they were.
TEST_F(TableTabEditing, RowsCopiedAsInsertRunBackAsAScript) {
    open_ready();
    // Ids 4 to 6, a NULL note among them.
    const std::string copied = testing::rows_copied_as_insert(tab_, grid::CopyRows::of({3, 4, 5}));
    ASSERT_FALSE(copied.empty());
    const std::string rows = "SELECT group_concat(id || grp || ifnull(note, '-')) FROM t";
    const std::string before = scalar(rows);
    run("DELETE FROM t WHERE id BETWEEN 4 AND 6");
    for (const auto& statement : query_tab::split_selection(db::driver::kDialectSqlite, copied))
        run(statement);
    EXPECT_EQ(scalar(rows), before) << copied;
}

// Generated columns refuse a value: a duplicated row and rows copied as INSERT leave them to
// SQLite, which computes them again.
TEST_F(TableTabEditing, GeneratedColumnsAreLeftToSqliteByDuplicatesAndCopiedInserts) {
    run("CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, s INT AS (a * 2) STORED, "
        "v INT AS (a + 1) VIRTUAL, t TEXT)");
    run("INSERT INTO g (id, a, t) VALUES (1, 3, 'x'), (2, NULL, NULL)");
    const std::string rows =
        "SELECT group_concat(id || ':' || ifnull(a, '-') || ':' || ifnull(s, '-') || ':' || "
        "ifnull(v, '-') || ':' || ifnull(t, '-'), ' ') FROM (SELECT * FROM g ORDER BY id)";
    open_ready(100, "g");
    emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Duplicate, grid::CopyFormat::Tsv,
                                            0);
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    const std::string kept = "1:3:6:4:x 2:-:-:-:- 3:3:6:4:x";
    EXPECT_EQ(scalar(rows), kept) << toasts().join("|").toStdString();
    const std::string copied = testing::rows_copied_as_insert(tab_, grid::CopyRows::of({0, 1, 2}));
    ASSERT_FALSE(copied.empty());
    run("DELETE FROM g");
    for (const auto& statement : query_tab::split_selection(db::driver::kDialectSqlite, copied))
        run(statement);
    EXPECT_EQ(scalar(rows), kept) << copied;
}

// A REAL column's infinities go back as the numbers they are, never as the text SQLite keeps
// as text: typed into their cells in any spelling, beside an edit of another cell, duplicated,
// copied as INSERT and run back, and as the key that finds the row.
TEST_F(TableTabEditing, InfinitiesGoBackAsNumbersByEveryWriteOfTheRow) {
    run("CREATE TABLE f (id INTEGER PRIMARY KEY, r REAL, note TEXT)");
    run("INSERT INTO f VALUES (1, 9e999, 'a'), (2, -9e999, 'b'), (3, 2.5, 'c'), (4, -9e999, 'd')");
    const std::string rows =
        "SELECT group_concat(id || ':' || typeof(r) || ':' || r || ':' || note, ' ') "
        "FROM (SELECT * FROM f ORDER BY id)";
    open_ready(100, "f");
    const auto commit = [&] {
        EXPECT_TRUE(action("table_tab::CommitChanges"));
        ASSERT_TRUE(process_events_until(
            [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    };
    struct Typed {
        int row;
        const char* text;
    };
    // The value's own text in another spelling is no change; another infinity is the number.
    for (const Typed& t :
         {Typed{0, "Inf"}, Typed{1, "inf"}, Typed{2, "-Infinity"}, Typed{3, "-INF"}}) {
        QLineEdit* line = type_into(t.row, 1, t.text);
        ASSERT_NE(line, nullptr) << t.text;
        QTest::keyClick(line, Qt::Key_Return);
    }
    EXPECT_EQ(tab_->pending_count(), 2u);
    QTest::keyClick(type_into(0, 2, "z"), Qt::Key_Return);
    commit();
    const std::string edited = "1:real:Inf:z 2:real:Inf:b 3:real:-Inf:c 4:real:-Inf:d";
    EXPECT_EQ(scalar(rows), edited);

    tab_->grid()->state().selected_rows = {0, 2};
    emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Duplicate, grid::CopyFormat::Tsv,
                                            0);
    commit();
    EXPECT_EQ(scalar(rows), edited + " 5:real:Inf:z 6:real:-Inf:c");

    const std::string copied =
        testing::rows_copied_as_insert(tab_, grid::CopyRows::of({0, 1, 2, 3}));
    ASSERT_FALSE(copied.empty());
    run("DELETE FROM f WHERE id <= 4");
    for (const auto& statement : query_tab::split_selection(db::driver::kDialectSqlite, copied))
        run(statement);
    EXPECT_EQ(scalar(rows), edited + " 5:real:Inf:z 6:real:-Inf:c") << copied;
    delete tab_;
    tab_ = nullptr;

    // The infinity is the row's key: the edit of another cell finds its row by it.
    run("CREATE TABLE k (r REAL PRIMARY KEY, note TEXT)");
    run("INSERT INTO k VALUES (9e999, 'a'), (-9e999, 'b'), (0.5, 'c')");
    open_ready(100, "k");
    for (int row = 0; row < 3; ++row) QTest::keyClick(type_into(row, 1, "x"), Qt::Key_Return);
    commit();
    EXPECT_EQ(scalar("SELECT group_concat(typeof(r) || ':' || r || ':' || note, ' ') FROM "
                     "(SELECT * FROM k ORDER BY r)"),
              "real:-Inf:x real:0.5:x real:Inf:x");
}

// An infinity typed into a REAL column goes as the number whatever the cell held (NULL, a value
// typed before, a new row), by the grid's editor and by the row detail, spelt as SQLite reads a
// number; what SQLite itself would not read as one, and a text column, stay text.
TEST_F(TableTabEditing, InfinitiesTypedIntoARealColumnGoAsNumbers) {
    run("CREATE TABLE f (id INTEGER PRIMARY KEY, r REAL, note TEXT)");
    run("INSERT INTO f VALUES (1, NULL, 'a'), (2, 1.5, 'b'), (3, 2.5, 'c'), (4, 3.5, 'd'), "
        "(5, NULL, 'e'), (6, 0.5, 'f'), (7, 9e999, 'g'), (8, NULL, 'h'), (9, 4.5, 'i')");
    open_ready(100, "f");
    enum class Way { Grid, Detail };
    struct Case {
        int row;
        Way way;
        std::vector<const char*> typed;  // one after the other into the same cell
    };
    const Case cases[] = {
        {0, Way::Grid, {"Inf"}},      {1, Way::Grid, {"2", "-Inf"}},   {2, Way::Grid, {"+Inf"}},
        {3, Way::Grid, {" inf\t"}},   {4, Way::Detail, {"-Infinity"}}, {5, Way::Detail, {"+inf "}},
        {6, Way::Grid, {"5", "Inf"}}, {7, Way::Grid, {"+-inf"}},       {8, Way::Grid, {"+ inf"}},
    };
    for (const Case& c : cases) {
        for (const char* text : c.typed) {
            if (c.way == Way::Detail) {
                tab_->editor()->stage_outcome(static_cast<std::size_t>(c.row), 1,
                                              {text, true, false});
                continue;
            }
            QLineEdit* line = type_into(c.row, 1, text);
            ASSERT_NE(line, nullptr) << text;
            QTest::keyClick(line, Qt::Key_Return);
        }
    }
    // A text column keeps the text.
    QTest::keyClick(type_into(0, 2, "Inf"), Qt::Key_Return);
    ASSERT_NE(tab_->grid()->state().shown_value(0, 2), nullptr);
    EXPECT_EQ(*tab_->grid()->state().shown_value(0, 2), db::driver::CellValue::from_text("Inf"));
    // New rows, by the grid's editor and by the row detail.
    for (const Way way : {Way::Grid, Way::Detail}) {
        EXPECT_TRUE(action("table_tab::AddRow"));
        const auto row = tab_->grid()->state().row_count() - 1;
        if (way == Way::Detail)
            tab_->editor()->stage_outcome(row, 1, {"-inf", true, false});
        else
            QTest::keyClick(type_into(static_cast<int>(row), 1, "Inf"), Qt::Key_Return);
    }
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT group_concat(id || ':' || typeof(r) || ':' || quote(r) || ':' || "
                     "ifnull(note, '-'), ' ') FROM (SELECT * FROM f ORDER BY id)"),
              "1:real:Inf:Inf 2:real:-Inf:b 3:real:Inf:c 4:real:Inf:d 5:real:-Inf:e "
              "6:real:Inf:f 7:real:Inf:g 8:text:'+-inf':h 9:text:'+ inf':i "
              "10:real:Inf:- 11:real:-Inf:-");
}

// The cell dialog stages an infinity in a REAL column as the number too (on a NULL cell, over a
// number, on a new row), and confirming a cell that holds one leaves it as it is; in a text
// column it stays text. NUMERIC-affinity columns take a typed infinity as the number whatever
// the cell held.
TEST_F(TableTabEditing, InfinitiesGoAsNumbersByTheCellDialogAndIntoNumericColumns) {
    run("CREATE TABLE g (id INTEGER PRIMARY KEY, r REAL, d DECIMAL(10,2), n NUMERIC, b BOOLEAN, "
        "t TEXT)");
    run("INSERT INTO g VALUES (1, NULL, NULL, NULL, NULL, NULL), (2, 1.5, 1.5, 5, 1, 'x'), "
        "(3, 9e999, NULL, NULL, NULL, NULL)");
    open_ready(100, "g");
    const auto by_dialog = [&](std::size_t row, std::size_t column, const char* text) {
        editing::CellEditorDialog* dialog = tab_->editor()->open_dialog(row, column);
        ASSERT_NE(dialog, nullptr) << row << "," << column;
        if (text != nullptr) dialog->editor()->setPlainText(QString::fromUtf8(text));
        dialog->stage_button()->click();
        QApplication::processEvents();
    };
    by_dialog(0, 1, "Inf");
    by_dialog(1, 1, "-Inf");
    by_dialog(2, 1, nullptr);  // opened on its infinity and confirmed
    EXPECT_EQ(tab_->pending_count(), 2u);
    by_dialog(0, 5, "Inf");
    for (const int column : {2, 3, 4}) {
        QTest::keyClick(type_into(0, column, "Inf"), Qt::Key_Return);
        QTest::keyClick(type_into(1, column, "-Inf"), Qt::Key_Return);
    }
    EXPECT_TRUE(action("table_tab::AddRow"));
    by_dialog(tab_->grid()->state().row_count() - 1, 1, "-Infinity");
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT group_concat(id || ':' || quote(r) || ':' || quote(d) || ':' || "
                     "quote(n) || ':' || quote(b) || ':' || quote(t), ' ') FROM (SELECT * FROM g "
                     "ORDER BY id)"),
              "1:Inf:Inf:Inf:Inf:'Inf' 2:-Inf:-Inf:-Inf:-Inf:'x' 3:Inf:NULL:NULL:NULL:NULL "
              "4:-Inf:NULL:NULL:NULL:NULL");
}

// An infinity typed into a column of INTEGER affinity ("9e999", "Inf", "+inf") goes as the REAL
// number by the grid's editor, the row detail, the cell dialog and on a new row, as a REAL column
// takes it; an integer, and what SQLite reads as no number, as SQLite itself keeps them.
TEST_F(TableTabEditing, InfinitiesTypedIntoAnIntegerColumnGoAsTheRealNumber) {
    run("CREATE TABLE h (id INTEGER PRIMARY KEY, i INTEGER, b BIGINT, f \"FLOATING POINT\")");
    run("INSERT INTO h VALUES (1, NULL, 1, 2), (2, 5, NULL, 3), (3, 6, 7, NULL)");
    open_ready(100, "h");
    QTest::keyClick(type_into(0, 1, "Inf"), Qt::Key_Return);
    tab_->editor()->stage_outcome(1, 1, {"-Infinity", true, false});
    QTest::keyClick(type_into(2, 1, "9e999"), Qt::Key_Return);
    QTest::keyClick(type_into(0, 2, "+inf"), Qt::Key_Return);
    QTest::keyClick(type_into(1, 2, "12"), Qt::Key_Return);
    QTest::keyClick(type_into(2, 2, "+-inf"), Qt::Key_Return);
    editing::CellEditorDialog* dialog = tab_->editor()->open_dialog(0, 3);
    ASSERT_NE(dialog, nullptr);
    dialog->editor()->setPlainText(QStringLiteral("-Inf"));
    dialog->stage_button()->click();
    QApplication::processEvents();
    EXPECT_TRUE(action("table_tab::AddRow"));
    QTest::keyClick(type_into(3, 1, "Inf"), Qt::Key_Return);
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    EXPECT_EQ(scalar("SELECT group_concat(id || ':' || quote(i) || ':' || quote(b) || ':' || "
                     "quote(f), ' ') FROM (SELECT * FROM h ORDER BY id)"),
              "1:Inf:Inf:-Inf 2:-Inf:12:3 3:Inf:'+-inf':NULL 4:Inf:NULL:NULL");
}

// The details panel edits a row only where a commit may write it: not on a read-only
// connection, not on a table without a key, though the grid's menus stay offered there.
TEST_F(TableTabEditing, TheRowDetailIsEditableOnlyWhereACommitMayWrite) {
    run("CREATE TABLE loose (a TEXT, b TEXT)");
    run("INSERT INTO loose VALUES ('x', 'y')");
    using Level = std::optional<storage::WriteProtection>;
    struct Case {
        const char* table;
        Level level;
        bool editable;
    };
    const Case cases[] = {
        {"t", Level{}, true},
        {"t", storage::WriteProtection::Confirm, true},
        {"t", storage::WriteProtection::ReadOnly, false},
        {"loose", Level{}, false},
        {"loose", storage::WriteProtection::Off, false},
    };
    for (const auto& c : cases) {
        delete tab_;
        tab_ = nullptr;
        open_ready(100, c.table);
        const Level level = c.level;
        if (level) tab_->set_write_protection_source([level] { return level; });
        tab_->grid()->view()->set_cursor_cell({0, 1});
        const auto detail = tab_->row_detail();
        ASSERT_TRUE(detail) << c.table;
        EXPECT_EQ(detail->table_editable, c.editable) << c.table;
        EXPECT_EQ(detail->editable, c.editable) << c.table;
        EXPECT_TRUE(tab_->editable()) << c.table;
    }
}

// Edits staged while the structure is read again cannot be turned into statements yet: the
// commit says so and keeps them.
TEST_F(TableTabEditing, ACommitWithoutTheStructureSaysItCannotBuildTheStatements) {
    open_ready();
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::SetNull), 0, 1);
    ASSERT_EQ(tab_->pending_count(), 1u);
    tab_->load_structure();
    ASSERT_EQ(tab_->model().structure_state(), StructureState::Loading);
    EXPECT_TRUE(action("table_tab::CommitChanges"));
    EXPECT_TRUE(toasts().contains(
        "Can't build the commit statements (table structure not loaded or no primary key)"))
        << toasts().join("|").toStdString();
    EXPECT_TRUE(kit::open_dialogs(tab_).isEmpty());
    EXPECT_EQ(tab_->pending_count(), 1u);
    wait_structure();
}

TEST_F(TableTabEditing, ForeignKeyCellsOpenTheReferencedRows) {
    run("CREATE TABLE child (id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id))");
    run("INSERT INTO child VALUES (1, 7), (2, NULL)");
    open_ready(100, "child");
    std::vector<ReferencedRows> opened;
    QObject::connect(tab_, &TableTab::open_referenced, tab_,
                     [&](const ReferencedRows& rows) { opened.push_back(rows); });
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::GoToReferencedRow), 0, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].table, "t");
    EXPECT_EQ(opened[0].column, "id");
    EXPECT_EQ(opened[0].values,
              std::vector<db::driver::CellValue>{db::driver::CellValue::from_int(7)});
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::GoToReferencedRow), 1, 1);
    EXPECT_EQ(opened.size(), 1u);  // a NULL points nowhere
    delete tab_;
    tab_ = nullptr;

    // The referenced table opens filtered at once, before its columns have arrived.
    tab_ = new TableTab(driver_, {"main", "", opened[0].table}, 100);
    tab_->show();
    tab_->open_filtered(referenced_filter(opened[0]));
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading() && tab_->model().filtered(); }));
    EXPECT_EQ(ids(), std::vector<std::string>{"7"});
    EXPECT_TRUE(tab_->filter_bar_visible());
}

// Text typed into an open cell editor, shown on the bar as a change, is work a close would lose:
// the close asks as for staged edits. Cancel keeps the tab and the typed text; Discard drops it
// and the tab closes, the table as it was. A tab torn down with the editor still open and holding
// text (as a quit after its own question does) drops it without staging into the dying tab.
// Tab walking into a row marked for deletion stages the cell it left and puts the cursor there
// without a word: the warning is for a user who tries to edit that row, not one passing by.
TEST_F(TableTabEditing, TabIntoADeletedRowStagesTheCellAndSaysNothing) {
    open_ready();
    emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 1);
    ASSERT_TRUE(tab_->grid()->state().is_deleted_row(1));
    qDeleteAll(tab_->findChildren<kit::ToastView*>());
    QLineEdit* line = type_into(0, 2, "kept");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(tab_->grid()->state().is_modified_cell(0, 2));
    EXPECT_EQ(tab_->editor()->open_editor_widget(), nullptr);
    EXPECT_EQ(tab_->grid()->view()->cursor_cell(), (grid::selection::Cell{1, 0}));
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join("|").toStdString();
}

TEST_F(TableTabEditing, ClosingWithTextTypedIntoAnOpenCellAsksFirst) {
    session_state::tab::Table record;
    record.database = "main";
    record.table = "t";
    const auto open_view = [&] {
        auto view = std::make_unique<TableView>(driver_, record, ObjectName{"", "main", "", "t"});
        view->resize(900, 600);
        view->show();
        TableTab* tab = view->table_tab();
        EXPECT_TRUE(process_events_until([&] {
            return !tab->loading() && tab->model().structure_state() != StructureState::Loading;
        }));
        return view;
    };
    auto view = open_view();
    TableTab* tab = view->table_tab();
    EXPECT_FALSE(view->has_pending_work());
    QLineEdit* line = testing::type_into_cell(tab, 0, 2, "typed");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(view->has_pending_work());
    bool closed = false;
    EXPECT_FALSE(view->confirm_close([&] { closed = true; }));
    kit::Dialog* asked = testing::newest_dialog(view.get());
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
    asked->cancel();
    QApplication::processEvents();
    EXPECT_FALSE(closed);
    // The question takes the focus from the editor, which stages its text as it closes.
    EXPECT_EQ(tab->editor()->open_editor_widget(), nullptr);
    EXPECT_EQ(tab->pending_count(), 1u);
    EXPECT_TRUE(tab->grid()->state().is_modified_cell(0, 2));

    EXPECT_FALSE(view->confirm_close([&] { closed = true; }));
    asked = testing::newest_dialog(view.get());
    ASSERT_NE(asked, nullptr);
    asked->confirm_button()->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(tab->editor()->open_editor_widget(), nullptr);
    EXPECT_EQ(tab->pending_count(), 0u);
    EXPECT_FALSE(view->has_pending_work());
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scalar("SELECT note FROM t WHERE id = 1"), "n1");

    view = open_view();
    ASSERT_NE(testing::type_into_cell(view->table_tab(), 0, 2, "torn"), nullptr);
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(scalar("SELECT note FROM t WHERE id = 1"), "n1");
}

// Every declared primary key locates the rows, whether or not it is the rowid: an edit, a
// deletion and a duplicate reach the one row they were made on.
TEST_F(TableTabEditing, EveryDeclaredPrimaryKeyLocatesRows) {
    struct Case {
        const char* declared;
        const char* key_of_second;  // the WHERE that finds the second row
    };
    const Case cases[] = {
        {"CREATE TABLE k (id INT PRIMARY KEY, v TEXT)", "id = 2"},
        {"CREATE TABLE k (id TEXT PRIMARY KEY, v TEXT)", "id = '2'"},
        {"CREATE TABLE k (id BIGINT PRIMARY KEY, v TEXT)", "id = 2"},
        {"CREATE TABLE k (id INTEGER, v TEXT, PRIMARY KEY (id))", "id = 2"},
        {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID", "id = 2"},
        {"CREATE TABLE k (id INT, v TEXT, n INT, PRIMARY KEY (n, id))", "id = 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        delete tab_;
        tab_ = nullptr;
        run("DROP TABLE IF EXISTS k");
        run(c.declared);
        if (std::string(c.declared).find(" n INT") != std::string::npos) {
            run("INSERT INTO k VALUES (1, 'a', 1), (2, 'b', 1), (3, 'c', 1)");
        } else {
            run("INSERT INTO k VALUES (1, 'a'), (2, 'b'), (3, 'c')");
        }
        open_ready(100, "k");
        QLineEdit* line = type_into(1, 1, "typed");
        ASSERT_NE(line, nullptr) << toasts().join("|").toStdString();
        QTest::keyClick(line, Qt::Key_Return);
        tab_->grid()->view()->set_cursor_cell({2, 1});
        EXPECT_TRUE(action("table_tab::DeleteRow"));
        tab_->grid()->view()->set_cursor_cell({0, 1});
        EXPECT_TRUE(action("table_tab::DuplicateRow"));
        EXPECT_EQ(tab_->pending_count(), 3u) << toasts().join("|").toStdString();
        // The duplicate needs a key of its own.
        const int added = static_cast<int>(tab_->grid()->state().result()->row_count());
        QLineEdit* key = type_into(added, 0, "9");
        ASSERT_NE(key, nullptr);
        QTest::keyClick(key, Qt::Key_Return);
        EXPECT_TRUE(action("table_tab::CommitChanges"));
        ASSERT_TRUE(process_events_until(
            [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
        EXPECT_EQ(scalar(std::string("SELECT v FROM k WHERE ") + c.key_of_second), "typed");
        EXPECT_EQ(scalar("SELECT group_concat(v, ',') FROM (SELECT v FROM k ORDER BY v)"),
                  "a,a,typed");
        EXPECT_EQ(scalar("SELECT group_concat(id, ',') FROM (SELECT id FROM k ORDER BY id)"),
                  "1,2,9");
        // The rows copied as INSERTs put back what they were copied from.
        const std::string copied = testing::rows_copied_as_insert(tab_, grid::CopyRows::of({0, 1}));
        run("DELETE FROM k WHERE id IN (1, 2)");
        for (const QString& insert : QString::fromStdString(copied).split('\n', Qt::SkipEmptyParts))
            run(insert.toStdString());
        EXPECT_EQ(scalar("SELECT group_concat(v, ',') FROM (SELECT v FROM k ORDER BY v)"),
                  "a,a,typed");
    }
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
