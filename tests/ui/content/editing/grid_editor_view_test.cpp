// The editable grid on a SQLite table, offscreen: typing into the in-grid editor, Escape, the
// text it hands back, row deletes, the pending bar and a commit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "commit_cases.h"
#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"
#include "ui/content/editing/cell_detail_dialog.h"
#include "ui/content/editing/cell_editor_dialog.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::editing {
namespace {

class GridEditorView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    void SetUp() override {
        std::ofstream(dir_ / "db.sqlite").close();
        auto driver = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        ASSERT_TRUE(driver) << driver.error().display();
        engine_ = {*driver, "main", "items", true};
        testing::run(engine_,
                     "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER "
                     "NOT NULL DEFAULT 7, note TEXT)");
        testing::run(engine_, "INSERT INTO items VALUES (1, 'a', 1, NULL), (2, 'b', 2, NULL)");
        grid_ = std::make_unique<grid::DataGrid>();
        grid_->resize(700, 400);
        grid_->set_result(testing::load(engine_));
        editor_ = new GridEditor(grid_.get(), "result");
        editor_->set_target(EditTarget{engine_.driver, "main", "items", {"id"}, {}, {}});
        grid_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid_.get()));
    }
    void TearDown() override {
        grid_.reset();
        engine_ = {};
    }
    QPoint cell_center(int row, int column) {
        return grid_->view()->visualRect(grid_->model()->index(row, column)).center();
    }
    QLineEdit* double_click(int row, int column) {
        QTest::mouseDClick(grid_->view()->viewport(), Qt::LeftButton, {}, cell_center(row, column));
        QApplication::processEvents();
        return editor_->open_editor_widget();
    }
    std::size_t staged() const { return change_count(grid_->state().pending); }
    std::optional<db::driver::CellValue> staged_at(std::size_t row, std::size_t column) const {
        const auto found = grid_->state().pending.updates.find({row, column});
        if (found == grid_->state().pending.updates.end()) return std::nullopt;
        return found->second;
    }

    storage::testing::TempFolder scratch_;
    const std::filesystem::path& dir_ = scratch_.path();
    testing::Engine engine_;
    std::unique_ptr<grid::DataGrid> grid_;
    GridEditor* editor_ = nullptr;
};

// The in-grid editor hands back its text as text: the text it opened with is no change, any
// other text (on a NULL cell the empty text too) is staged as text, whatever the cell held.
TEST_F(GridEditorView, TheEditorHandsBackItsTextAsText) {
    using db::driver::CellValue;
    // A number cell: its text handed back as it was is no change.
    QLineEdit* line = double_click(0, 2);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "1");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(staged(), 0u);
    // Typing then Escape drops the typing.
    line = double_click(1, 1);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "zzz");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(staged(), 0u);
    EXPECT_TRUE(editor_->bar()->isHidden());

    // A NULL cell confirmed without typing becomes the empty text; while open it counts as no
    // change.
    line = double_click(0, 3);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "");
    EXPECT_TRUE(editor_->bar()->isHidden());
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(staged_at(0, 3), CellValue::from_text(""));

    // Opens the cell's editor, replaces its text and confirms it; the text it opened with.
    const auto type_over = [&](int row, int column, const char* text) {
        QLineEdit* editor = double_click(row, column);
        if (editor == nullptr) return QString("<no editor>");
        const QString opened = editor->text();
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        return opened;
    };
    // A number typed over a number stays text, and so does the loaded number typed back over it.
    EXPECT_EQ(type_over(1, 2, "042"), "2");
    EXPECT_EQ(staged_at(1, 2), CellValue::from_text("042"));
    EXPECT_EQ(type_over(1, 2, "2"), "042");
    EXPECT_EQ(staged_at(1, 2), CellValue::from_text("2"));

    // A text typed back to the loaded text is unstaged.
    type_over(0, 1, "x");
    ASSERT_TRUE(staged_at(0, 1));
    type_over(0, 1, "a");
    EXPECT_FALSE(staged_at(0, 1));
    EXPECT_EQ(staged(), 2u);
}

// Tab keeps the typed text in its cell and goes on to edit the next cell, row after row, as a
// user filling a row by keyboard expects; Shift+Tab walks back. Past the last cell the editor
// just closes.
TEST_F(GridEditorView, TabStagesTheCellAndEditsTheNeighbour) {
    using db::driver::CellValue;
    const auto editing = [&]() -> std::optional<std::pair<std::size_t, std::size_t>> {
        return editor_->open_editor_widget() ? grid_->state().editing : std::nullopt;
    };
    QLineEdit* line = double_click(0, 1);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "first");
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_EQ(staged_at(0, 1), CellValue::from_text("first"));
    ASSERT_EQ(editing(), (std::pair<std::size_t, std::size_t>{0, 2}));
    line = editor_->open_editor_widget();
    EXPECT_EQ(line->text(), "1");
    EXPECT_TRUE(line->hasFocus());
    QTest::keyClicks(line, "5");  // the opened text is selected: typing replaces it
    QTest::keyClick(editor_->open_editor_widget(), Qt::Key_Tab);
    EXPECT_EQ(staged_at(0, 2), CellValue::from_text("5"));
    ASSERT_EQ(editing(), (std::pair<std::size_t, std::size_t>{0, 3}));
    // From the row's last cell to the next row's first.
    QTest::keyClick(editor_->open_editor_widget(), Qt::Key_Tab);
    ASSERT_EQ(editing(), (std::pair<std::size_t, std::size_t>{1, 0}));
    QTest::keyClick(editor_->open_editor_widget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(editing(), (std::pair<std::size_t, std::size_t>{0, 3}));
    // A cell that opens the large editor gets the cursor, not a dialog.
    testing::run(engine_, "UPDATE items SET note = 'two' || char(10) || 'lines' WHERE id = 2");
    grid_->set_result(testing::load(engine_));
    line = double_click(1, 2);
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_FALSE(editing());
    EXPECT_EQ(grid_->view()->cursor_cell(), (grid::selection::Cell{1, 3}));
    EXPECT_TRUE(grid_->window()->findChildren<CellEditorDialog*>().isEmpty());
    testing::run(engine_, "UPDATE items SET note = NULL");
    grid_->set_result(testing::load(engine_));
    // Nor does a cell with a list of choices open its list: the list would keep the next Tab.
    grid_->state().choice_lists[grid_->state().columns()[3]] = {"a", "b"};
    line = double_click(1, 2);
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_FALSE(editing());
    EXPECT_EQ(grid_->view()->cursor_cell(), (grid::selection::Cell{1, 3}));
    EXPECT_EQ(grid_->view()->findChild<QComboBox*>(QStringLiteral("grid-cell-choices")), nullptr);
    grid_->state().choice_lists.clear();
    // The ends of the grid, reached by keyboard: the editor closes there and keeps its text, and
    // the cursor stays on that cell instead of wrapping round to the other end. Enter alike.
    const struct {
        std::size_t row, column;
        Qt::Key key;
        const char* text;
    } ends[] = {{1, 3, Qt::Key_Tab, "last"},
                {0, 0, Qt::Key_Backtab, "9"},
                {1, 3, Qt::Key_Return, "entered"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.text);
        grid_->view()->setFocus();
        grid_->view()->set_cursor_cell({end.row, end.column});
        QTest::keyClick(grid_->view(), Qt::Key_Return);
        line = editor_->open_editor_widget();
        ASSERT_NE(line, nullptr);
        QTest::keyClicks(line, end.text);
        QTest::keyClick(line, end.key,
                        end.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
        EXPECT_FALSE(editing());
        EXPECT_EQ(staged_at(end.row, end.column), CellValue::from_text(end.text));
        EXPECT_EQ(grid_->view()->cursor_cell(), (grid::selection::Cell{end.row, end.column}));
    }
}

TEST_F(GridEditorView, TypedEditsAndDeletesCommitThroughTheBar) {
    QLineEdit* line = double_click(0, 1);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "renamed");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(staged(), 1u);
    EXPECT_TRUE(grid_->state().is_modified_cell(0, 1));
    // Typing into a NULL cell and clearing it again stages '' (not NULL).
    line = double_click(1, 3);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "x");
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(staged(), 2u);

    ASSERT_FALSE(editor_->bar()->isHidden());
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "2 unsaved changes");
    EXPECT_EQ(editor_->bar()->primary_button()->objectName(), "result-primary");

    QSignalSpy committed(editor_, &GridEditor::committed);
    QSignalSpy messages(editor_, &GridEditor::message);
    editor_->bar()->primary_button()->click();
    EXPECT_TRUE(editor_->committing());
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "Committing…");
    EXPECT_FALSE(editor_->open_editor(0, 2));  // no staging while the commit runs
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !committed.isEmpty(); }, 10000));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.back().front().toString().toStdString(), "Committed 2 changes");
    EXPECT_EQ(testing::texts(testing::load(engine_)),
              (std::vector<std::string>{"1,renamed,1,NULL", "2,b,2,"}));
    // The grid shows the rows as written, with nothing left staged.
    EXPECT_EQ(staged(), 0u);
    EXPECT_EQ(testing::texts(*grid_->state().result()), testing::texts(testing::load(engine_)));
    EXPECT_TRUE(editor_->bar()->isHidden());
}

TEST_F(GridEditorView, TheBarCountsTextTypedIntoAnOpenEditorUntilItCloses) {
    QLineEdit* line = double_click(0, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(editor_->bar()->isHidden());
    QTest::keyClicks(line, "x");
    EXPECT_EQ(staged(), 0u);
    ASSERT_FALSE(editor_->bar()->isHidden());
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "1 unsaved change");
    // Back to the cell's own text: nothing differs.
    line->selectAll();
    QTest::keyClicks(line, "a");
    EXPECT_TRUE(editor_->bar()->isHidden());
    QTest::keyClicks(line, "y");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_TRUE(editor_->bar()->isHidden());

    // A cell with a staged value counts once, typed or not.
    line = double_click(1, 1);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "new");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(staged(), 1u);
    line = double_click(1, 1);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "er");
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "1 unsaved change");
    // An edit of another loaded cell adds one while it is open.
    QTest::keyClick(line, Qt::Key_Escape);
    line = double_click(0, 2);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "5");
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "2 unsaved changes");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "1 unsaved change");
    // So does typing into a new row's cell, beside the new row itself.
    grid_->state().on_row_action(grid::RowMenuCommand::AddRow, grid::CopyFormat::Tsv, 0);
    ASSERT_EQ(staged(), 2u);
    line = double_click(2, 2);
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "7");
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "3 unsaved changes");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(editor_->bar()->summary_label()->text(), "2 unsaved changes");
}

TEST_F(GridEditorView, AFailedCommitKeepsTheStagedChangesAndSaysWhy) {
    grid_->state().on_cell_action(static_cast<grid::CellActionCode>(grid::CellMenuAction::SetNull),
                                  0, 1);  // name is NOT NULL
    EXPECT_EQ(staged(), 1u);
    QSignalSpy messages(editor_, &GridEditor::message);
    ASSERT_TRUE(editor_->commit());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_TRUE(messages.front().at(1).toBool());
    EXPECT_TRUE(messages.front().front().toString().startsWith("Commit failed, rolled back: "))
        << messages.front().front().toString().toStdString();
    EXPECT_EQ(staged(), 1u);
    EXPECT_EQ(testing::texts(testing::load(engine_)),
              (std::vector<std::string>{"1,a,1,NULL", "2,b,2,NULL"}));
}

// Edits whose rows cannot be located (a key column missing from the rows) are refused with a
// warning before anything runs, in the words of the table tab or of a query result.
TEST_F(GridEditorView, EditsWithoutTheirKeyAreRefusedWithAWarning) {
    for (const char* prefix : {"result", "table"}) {
        SCOPED_TRACE(prefix);
        auto* editor = new GridEditor(grid_.get(), prefix);
        editor->set_target(EditTarget{engine_.driver, "main", "items", {"missing"}, {}, {}});
        grid_->state().on_cell_action(
            static_cast<grid::CellActionCode>(grid::CellMenuAction::SetEmpty), 0, 3);
        ASSERT_GT(staged(), 0u);
        QSignalSpy warned(editor, &GridEditor::warned);
        QSignalSpy messages(editor, &GridEditor::message);
        EXPECT_FALSE(editor->commit());
        ASSERT_EQ(warned.size(), 1);
        EXPECT_EQ(warned.front().front().toString(),
                  std::string_view(prefix) == "table"
                      ? "Can't build the commit statements (table structure not loaded or no "
                        "primary key)"
                      : "Cannot generate commit statement (primary key column missing from "
                        "results)");
        EXPECT_TRUE(messages.isEmpty());
        editor->drop_staged();
        delete editor;
    }
}

// A key the user may not write (an identity column, a collection's "_id") still locates the
// rows it pins: it is shown read-only, never left out of the commit.
TEST_F(GridEditorView, AReadOnlyKeyColumnStillLocatesTheRows) {
    editor_->set_target(EditTarget{engine_.driver, "main", "items", {"id"}, {}, {"id"}});
    EXPECT_EQ(double_click(0, 0), nullptr);
    grid_->state().on_cell_action(static_cast<grid::CellActionCode>(grid::CellMenuAction::SetEmpty),
                                  0, 0);
    EXPECT_EQ(staged(), 0u);
    QLineEdit* line = double_click(1, 1);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "kept");
    QTest::keyClick(line, Qt::Key_Return);
    QSignalSpy committed(editor_, &GridEditor::committed);
    ASSERT_TRUE(editor_->commit());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !committed.isEmpty(); }, 10000));
    EXPECT_EQ(testing::texts(testing::load(engine_)),
              (std::vector<std::string>{"1,a,1,NULL", "2,kept,2,NULL"}));
}

// While structure statements run, nothing is staged; a reload asks only when edits wait.
TEST_F(GridEditorView, StructureStatementsBlockStagingAndReloadsAskFirst) {
    editor_->session().set_structure_running(true);
    EXPECT_FALSE(editor_->open_editor(0, 1));
    grid_->state().on_row_action(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 0);
    EXPECT_EQ(staged(), 0u);
    editor_->session().set_structure_running(false);

    int reloads = 0;
    editor_->confirm_leave([&] { ++reloads; });
    EXPECT_EQ(reloads, 1);  // nothing staged: at once
    grid_->state().on_row_action(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 0);
    ASSERT_EQ(staged(), 1u);
    editor_->confirm_leave([&] { ++reloads; });
    EXPECT_EQ(reloads, 1);  // waits for the user's answer
    EXPECT_EQ(staged(), 1u);
}

// Stage Changes stages the editor's text as it stands: a NULL cell left empty becomes the empty
// text, a number its text; Set to NULL stages NULL.
TEST_F(GridEditorView, TheCellEditorDialogStagesItsTextAsItStands) {
    struct Case {
        int row, column;
        const char* typed;  // appended; nullptr: untouched
        CellValue shown;
    };
    const std::vector<Case> cases{{0, 3, nullptr, CellValue::from_text("")},
                                  {0, 1, nullptr, CellValue::from_text("a")},
                                  {0, 2, nullptr, CellValue::from_text("1")},
                                  {0, 2, "5", CellValue::from_text("15")}};
    for (const auto& c : cases) {
        CellEditorDialog* dialog = editor_->open_dialog(c.row, c.column);
        ASSERT_NE(dialog, nullptr);
        if (c.typed) {
            dialog->editor()->moveCursor(QTextCursor::End);
            QTest::keyClicks(dialog->editor(), c.typed);
        }
        dialog->stage_button()->click();
        QApplication::processEvents();
        EXPECT_EQ(*grid_->state().shown_value(c.row, c.column), c.shown)
            << c.row << "," << c.column;
    }
    // The text a cell was loaded with is no change; the others are.
    EXPECT_EQ(staged(), 2u);
    CellEditorDialog* dialog = editor_->open_dialog(1, 1);
    ASSERT_NE(dialog, nullptr);
    dialog->null_button()->click();
    QApplication::processEvents();
    EXPECT_TRUE(grid_->state().shown_value(1, 1)->is_null());
    EXPECT_EQ(staged(), 3u);
}

// The dialog opens with the keyboard in its text, so what the user types after the double click
// edits the value instead of going nowhere.
TEST_F(GridEditorView, TheCellEditorDialogTakesTheKeyboard) {
    testing::run(engine_, "UPDATE items SET note = 'two' || char(10) || 'lines' WHERE id = 1");
    grid_->set_result(testing::load(engine_));
    CellEditorDialog* dialog = editor_->open_dialog(0, 3);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->focusWidget(), dialog->editor());
    QTest::keyClick(dialog->focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->focusWidget(), "one line");
    dialog->stage_button()->click();
    QApplication::processEvents();
    EXPECT_EQ(*grid_->state().shown_value(0, 3), CellValue::from_text("one line"));
}

// The read-only value view shows the value the table holds, whatever is staged over it: NULL as
// "NULL", bytes that are text as their text. A double click while a commit runs opens it.
TEST_F(GridEditorView, TheValueViewShowsTheLoadedValue) {
    testing::run(engine_, "UPDATE items SET note = CAST('h\xC3\xA9llo' AS BLOB) WHERE id = 2");
    grid_->set_result(testing::load(engine_));
    editor_->set_target(EditTarget{engine_.driver, "main", "items", {"id"}, {}, {}});
    QLineEdit* line = double_click(0, 1);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "staged");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(staged(), 1u);
    struct Case {
        std::size_t row, column;
        const char* text;
    };
    for (const Case c : {Case{0, 1, "a"}, Case{0, 3, "NULL"}, Case{1, 3, "h\xC3\xA9llo"}}) {
        CellDetailDialog* detail = editor_->open_detail(c.row, c.column);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->full_text(), c.text) << c.row << "," << c.column;
        detail->close();
    }
    ASSERT_TRUE(editor_->commit());
    ASSERT_TRUE(editor_->committing());
    qDeleteAll(grid_->findChildren<CellDetailDialog*>());
    EXPECT_EQ(double_click(1, 1), nullptr);
    const auto details = grid_->findChildren<CellDetailDialog*>();
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details.front()->full_text(), "b");
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !editor_->committing(); }, 10000));
}

TEST_F(GridEditorView, RowActionsAddDeleteAndRestore) {
    auto row_action = [&](grid::RowMenuCommand command, std::size_t row) {
        grid_->state().on_row_action(command, grid::CopyFormat::Tsv, row);
    };
    row_action(grid::RowMenuCommand::AddRow, 0);
    EXPECT_EQ(grid_->state().row_count(), 3u);
    row_action(grid::RowMenuCommand::Delete, 0);
    EXPECT_TRUE(grid_->state().is_deleted_row(0));
    row_action(grid::RowMenuCommand::Restore, 0);
    EXPECT_FALSE(grid_->state().is_deleted_row(0));
    row_action(grid::RowMenuCommand::Delete, 2);  // the inserted row goes away
    EXPECT_EQ(grid_->state().row_count(), 2u);
    EXPECT_EQ(staged(), 0u);
}

TEST_F(GridEditorView, AQueryResultEditsThroughItsColumnOriginsOnly) {
    grid::DataGrid result_grid;
    result_grid.resize(600, 300);
    ResultEditing editing(&result_grid);
    QSignalSpy editability(&editing, &ResultEditing::editability_changed);
    ResultSet rows =
        testing::query(engine_, "SELECT id, name AS label, qty * 2 FROM items ORDER BY id");
    const result_edit::Origins origins{db::driver::ColumnOrigin{"main", "items", "id", {}},
                                       db::driver::ColumnOrigin{"main", "items", "name", {}},
                                       std::nullopt};
    result_grid.set_result(std::move(rows));
    ASSERT_TRUE(
        editing.on_result(engine_.driver, "SELECT id, name AS label, qty * 2 FROM items", origins));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
    ASSERT_TRUE(editability.front().front().toBool()) << editing.read_only_reason();
    EXPECT_FALSE(editing.editor()->open_editor(0, 2));  // the expression stays read-only
    ASSERT_TRUE(editing.editor()->open_editor(0, 1));
    QLineEdit* line = editing.editor()->open_editor_widget();
    line->selectAll();
    QTest::keyClicks(line, "via alias");
    QTest::keyClick(line, Qt::Key_Return);
    QSignalSpy committed(editing.editor(), &GridEditor::committed);
    ASSERT_TRUE(editing.editor()->commit());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !committed.isEmpty(); }, 10000));
    EXPECT_EQ(testing::texts(testing::load(engine_)).front(), "1,via alias,1,NULL");

    // A result from a view of the table is refused with the reason.
    testing::run(engine_, "CREATE VIEW some_items AS SELECT * FROM items");
    editability.clear();
    ASSERT_TRUE(editing.on_result(engine_.driver, "SELECT id FROM some_items",
                                  {db::driver::ColumnOrigin{"main", "items", "id", {}}}));
    ASSERT_FALSE(editability.isEmpty());
    EXPECT_FALSE(editability.front().front().toBool());
    EXPECT_EQ(editing.read_only_reason(),
              "Result is not queried directly from table (e.g. via view)");
    EXPECT_FALSE(result_grid.state().rows_editable);

    // A table whose structure cannot be read leaves the result read-only and says so.
    editability.clear();
    ASSERT_TRUE(editing.on_result(engine_.driver, "SELECT id FROM gone",
                                  {db::driver::ColumnOrigin{"main", "gone", "id", {}}}));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
    EXPECT_FALSE(editability.front().front().toBool());
    EXPECT_TRUE(QString::fromStdString(editing.read_only_reason())
                    .startsWith("Failed to read table structure: "))
        << editing.read_only_reason();
}

}  // namespace
}  // namespace velmo::ui::content::editing
