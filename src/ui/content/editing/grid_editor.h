#pragma once

// Makes a data grid editable: the in-grid cell editor, Set to NULL and Set to Empty, adding,
// duplicating, deleting and restoring rows, the pending-changes bar over the grid's bottom, and
// commits and discards. The table tab and editable query results attach one to their grid and
// tell it what the rows are (`set_target`); without a target the grid stays read-only.
//
//   auto* editor = new editing::GridEditor(grid, "result");
//   editor->set_target(editing::EditTarget{driver, schema, table, {"id"}, {}, {}});
//   connect(editor, &editing::GridEditor::message, owner, &Owner::show_message);

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "ui/content/editing/commit_session.h"
#include "ui/content/editing/edited_value.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/grid/data_grid.h"

class QComboBox;
class QLineEdit;

namespace velmo::ui::content::editing {

class CellDetailDialog;
class CellEditorDialog;
class PendingBarWidget;

struct EditTarget {
    std::shared_ptr<const db::driver::Driver> driver;
    std::string schema;
    std::string table;
    // The columns that pin a row (the primary key, or the owner's locating columns).
    std::vector<std::string> key_columns;
    // Per grid column, the table column it edits, or nothing for a read-only column (an
    // expression in a query result). Empty: the grid's column names are the table's.
    std::vector<std::optional<std::string>> column_map;
    // Table columns that are shown and may locate rows but are never written (generated columns,
    // a collection's "_id").
    std::vector<std::string> read_only_columns;
    // Table columns a new row sets but an update never changes (a ClickHouse table's keys).
    std::vector<std::string> fixed_columns = {};
    // Table columns whose value the server gives a new row (auto-increment columns, a SQL Server
    // identity key, a collection's "_id"): a duplicated row leaves them unset.
    std::vector<std::string> assigned_columns = {};
    // Said beside the statements before a commit, which then always shows them first (a storage
    // engine without transactions).
    std::string commit_warning = {};
    // Table columns the server fills itself (generated, computed, a row version): a duplicated
    // row leaves them unset.
    std::vector<std::string> generated_columns = {};
    // A number typed over a number is staged as one, so it shows with its type: a collection's
    // field, whose commit writes such a text as the number anyway.
    bool typed_numbers = false;
    // Per grid column, the key column it shows where the column map leaves it unedited (a
    // collection's "_id" in a query result), so that it still locates its row. Empty: none.
    std::vector<std::optional<std::string>> key_map = {};
    // The cell a value staged over the original reads back as once committed, for rows shown
    // on after a commit without being read again (a query result); none: as staged.
    std::function<CellValue(const CellValue& original, const CellValue& staged)> stored_cell = {};
    // How the read-only columns are described, so that a cell of one says why it never changes.
    std::vector<db::driver::ColumnDescription> read_only_described = {};

    bool column_editable(std::size_t column) const {
        return column_map.empty() || (column < column_map.size() && column_map[column]);
    }
};

// What the owner says before a commit: write at once, show the statements first, or refuse (the
// owner says why).
enum class CommitGate { Go, Confirm, Refuse };

// The steps of an edit its owner may refuse, saying why.
enum class EditStep : std::uint8_t {
    Begin,      // a cell command over the selection (Set to NULL, Set to Empty, Delete Field)
    OpenCell,   // a cell opened in an editor
    StageCell,  // a value staged into a cell of a loaded row
    AddRow,     // a row added or duplicated
    DeleteRow,  // rows marked deleted or new rows removed
};
// True lets the step go on; `row` and `column` are the grid row and data column it is about.
using EditCheck = std::function<bool(EditStep step, std::size_t row, std::size_t column)>;

class GridEditor : public QObject {
    Q_OBJECT

  public:
    GridEditor(grid::DataGrid* grid, std::string id_prefix);

    // The rows' table, or none for rows that cannot be edited. A target without key columns
    // offers the edits and leaves their refusal to the owner's check. Staged edits stay; call
    // after installing a result (`result_installed`).
    void set_target(std::optional<EditTarget> target);
    // A new result is shown: staged edits of the old one are dropped. Refused while committing.
    bool result_installed();

    const std::optional<EditTarget>& target() const { return target_; }
    bool has_staged() const;
    bool committing() const { return session_.committing(); }
    CommitSession& session() { return session_; }

    // The in-grid editor on a cell (grid row, data column); nothing when the cell cannot be edited.
    bool open_editor(std::size_t row, std::size_t column);
    // The cell editor dialog on a cell; it stages its value when accepted. Nothing when the cell
    // cannot be edited.
    CellEditorDialog* open_dialog(std::size_t row, std::size_t column);
    // The read-only view of a loaded cell's whole value as the table holds it (staging ignored),
    // for cells that cannot be edited or not now.
    CellDetailDialog* open_detail(std::size_t row, std::size_t column);
    // Stages values for cells of one row at once (a document edited whole); cells that cannot be
    // edited are left as they are.
    void stage_cells(std::size_t row, const std::vector<std::pair<std::size_t, CellValue>>& cells);
    // Stages what an editor outside the grid holds for a cell, as the in-grid editor would.
    void stage_outcome(std::size_t row, std::size_t column, const EditorOutcome& outcome);
    // Puts a value back exactly: a loaded cell's own value drops its staged change; none gives a
    // new row's cell back to its default. Cells that cannot be edited are left as they are.
    void restore_cell(std::size_t row, std::size_t column, std::optional<CellValue> value);
    // Stages the open editor's value and closes it.
    void close_editor(bool keep);
    // Keeps the open editor's text and edits the next cell (`step` 1) or the one before (-1).
    void edit_neighbour(int step);
    // Closes the open editor without its text and stages NULL for its cell; false when none is
    // open.
    bool set_open_editor_null();
    QLineEdit* open_editor_widget() const { return line_; }
    // An open line editor holds text other than its cell's: a loaded cell without a staged
    // value, or a new row's cell.
    bool editor_holds_new_text() const;

    // Commits the staged edits; false when they cannot be turned into statements or a commit runs.
    // With `preview_first` ("Preview SQL…") the same checks run, then the statements are shown
    // in place of running them.
    bool commit(bool preview_first = false);
    // The statements the staged edits would run, in a dialog whose Commit runs them; the commit's
    // checks are commit()'s.
    void preview();
    // The confirmation dialog over the statements the commit of `count` changes runs.
    void show_preview(QStringList statements, std::size_t count);
    // Asked before every commit, whichever key, button or dialog asks for it.
    void set_commit_gate(std::function<CommitGate()> gate) { gate_ = std::move(gate); }
    // Asked first, before the open editor is flushed and whether or not anything is staged:
    // false refuses the commit (its reason already said).
    void set_commit_check(std::function<bool()> check) { commit_check_ = std::move(check); }
    // Asked before each step of an edit, whichever menu, key or panel asks for it; without a
    // check every step the target allows goes on.
    void set_edit_check(EditCheck check) { check_ = std::move(check); }
    // Drops the staged edits; with `ask`, only after the user agrees (the question opens after
    // the current event).
    void discard(bool ask);
    // Drops the staged edits at once, without a notice.
    void drop_staged();
    // What the bar's Discard and the Discard key do in place of asking first (a table tab drops
    // at once, with its structure draft).
    void set_discard_handler(std::function<void()> handler) { on_discard_ = std::move(handler); }
    // Before staged edits would be lost (a reload, closing the tab, quitting): runs `go_on` at
    // once when nothing is staged, else after the user agrees to discard them. Nothing runs while
    // a commit is in flight.
    void confirm_leave(std::function<void()> go_on);

    PendingBarWidget* bar() const { return bar_; }

  signals:
    // A line for the status area ("Committed 3 changes", a failure).
    void message(const QString& text, bool error);
    // A commit refused before anything ran (the rows' keys are not all there).
    void warned(const QString& text);
    // The staged edits were dropped by the user's Discard: a notice for the window.
    void discarded(const QString& text);
    void changes_changed(std::size_t count);
    void committed(std::size_t count);
    // A commit without transactions failed part-way: the staged edits were dropped, since some
    // may be written; the rows shown may no longer be what the table holds.
    void dropped_after_failure();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void user_discard();
    void on_cell_action(grid::CellActionCode code, std::size_t row, std::size_t column);
    void on_row_action(grid::RowMenuCommand command, std::size_t row);
    void set_cell(std::size_t row, std::size_t column, const EditorOutcome& outcome);
    void open_choices(std::size_t row, std::size_t column, const std::vector<std::string>& choices,
                      const std::string& current);
    void close_choices();
    void set_value(std::size_t row, std::size_t column, CellValue value);
    // A text typed over `start`, as the target stages it.
    CellValue as_typed(const CellValue& start, CellValue value) const;
    bool can_edit(std::size_t row, std::size_t column) const;
    // The target's column of a grid column is one the user may write in that row.
    bool writable(std::size_t column, std::size_t row) const;
    bool allowed(EditStep step, std::size_t row, std::size_t column) const;
    // The in-grid editor on a cell the owner let open.
    bool open_checked(std::size_t row, std::size_t column);
    void refresh();
    // The table's names of the grid columns ("" for read-only ones).
    std::vector<std::string> table_columns() const;
    void ask_to_drop(std::function<void()> after);
    void place_bar();
    void finish_commit(CommitAnswer answer, bool current, const PendingEdits& taken);
    std::optional<std::vector<RowEdit>> build_edits();
    bool start_commit();
    static CommitTarget commit_target(const EditTarget& target);
    // A table tab on a connection without transactions: every commit shows its statements first,
    // each with the rows it will touch.
    bool needs_precheck() const;

    QPointer<grid::DataGrid> grid_;

    std::string id_prefix_;
    std::optional<EditTarget> target_;
    CommitSession session_;
    PendingBarWidget* bar_;
    QLineEdit* line_ = nullptr;
    QPointer<QComboBox> choices_;
    std::function<CommitGate()> gate_;
    std::function<bool()> commit_check_;
    std::function<void()> on_discard_;
    EditCheck check_;
    std::optional<std::pair<std::size_t, std::size_t>> line_cell_;
    // The value the open editor started from: its text handed back unchanged is no change.
    CellValue line_start_ = CellValue::null();
    bool line_typed_ = false;
};

}  // namespace velmo::ui::content::editing
