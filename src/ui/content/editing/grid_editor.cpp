#include "ui/content/editing/grid_editor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

#include "lib/i18n.h"
#include "ui/content/editing/cell_detail_dialog.h"
#include "ui/content/editing/cell_editor_dialog.h"
#include "ui/content/editing/commit_preview.h"
#include "ui/content/editing/edited_value.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/menus.h"
#include "ui/content/grid/selection.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::editing {

namespace {

using grid::CellMenuAction;
using grid::GridState;
using grid::RowMenuCommand;
using lib::i18n::t;

using kit::q;

// Each line whose edit will touch a known number of rows other than one says so before its ";".
QStringList with_affected_rows(QStringList lines,
                               const std::vector<std::optional<std::uint64_t>>& counts) {
    if (static_cast<std::size_t>(lines.size()) != counts.size()) return lines;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::optional<std::uint64_t>& count = counts[i];
        if (!count || *count == 1) continue;
        QString& line = lines[static_cast<qsizetype>(i)];
        const bool ended = line.endsWith(';');
        if (ended) line.chop(1);
        line += q("  -- " + t("table.commit.affect_rows", {{"n", *count}}));
        if (ended) line += ';';
    }
    return lines;
}

struct PreviewLines {
    QStringList lines;
    std::optional<std::string> precheck_failure;
};

// Grid row to the record's row: a loaded row by its row in the result, an inserted row as is.
std::size_t record_row(const GridState& s, std::size_t row) {
    return row < s.loaded_rows() ? s.loaded_index(row) : row;
}

bool in_float_column(const GridState& s, std::size_t column) {
    return float_column(s.dialect, s.column_type(column));
}

}  // namespace

GridEditor::GridEditor(grid::DataGrid* grid, std::string id_prefix)
    : QObject(grid),
      grid_(grid),
      id_prefix_(std::move(id_prefix)),
      bar_(new PendingBarWidget(grid)) {
    connect(grid, &grid::DataGrid::cell_action_requested, this,
            [this](grid::CellActionCode code, std::size_t row, std::size_t column) {
                on_cell_action(code, row, column);
            });
    connect(grid, &grid::DataGrid::row_action_requested, this,
            [this](RowMenuCommand command, grid::CopyFormat, std::size_t row) {
                on_row_action(command, row);
            });
    connect(grid->view(), &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) {
                const auto column = grid_->model()->data_column(index.column());
                if (!column) return;
                const auto row = static_cast<std::size_t>(index.row());
                if (!allowed(EditStep::OpenCell, row, *column)) return;
                // A cell that cannot be edited, or not while a commit runs, still shows its
                // whole value.
                if (!open_checked(row, *column)) open_detail(row, *column);
            });
    grid->installEventFilter(this);
    grid->view()->installEventFilter(this);
}

void GridEditor::set_target(std::optional<EditTarget> target) {
    target_ = std::move(target);
    if (grid_) grid_->state().rows_editable = target_.has_value();
    refresh();
}

bool GridEditor::result_installed() {
    if (!session_.install_result()) return false;
    close_editor(false);
    if (grid_) grid_->state().pending = {};
    refresh();
    return true;
}

bool GridEditor::has_staged() const {
    return grid_ && !grid_->state().pending.empty();
}

bool GridEditor::open_editor(std::size_t row, std::size_t column) {
    return allowed(EditStep::OpenCell, row, column) && open_checked(row, column);
}

bool GridEditor::allowed(EditStep step, std::size_t row, std::size_t column) const {
    return !check_ || check_(step, row, column);
}

bool GridEditor::open_checked(std::size_t row, std::size_t column) {
    if (!can_edit(row, column)) return false;
    GridState& s = grid_->state();
    close_editor(true);
    const CellValue* shown = s.shown_value(row, column);
    // Bytes, documents and long or multi-line text get the large editor.
    if (shown != nullptr && needs_dialog_editor(s.column_type(column), *shown))
        return open_dialog(row, column) != nullptr;
    auto* view = grid_->view();
    const auto choices = s.choice_lists.find(s.columns()[column]);
    if (choices != s.choice_lists.end() && !choices->second.empty()) {
        open_choices(row, column, choices->second, shown ? editor_text(*shown) : std::string());
        return true;
    }
    line_ = new QLineEdit(view->viewport());
    line_->setObjectName(QStringLiteral("grid-cell-editor"));
    line_->setFrame(false);
    line_->setText(q(shown ? editor_text(*shown) : std::string()));
    // A table tab's editor says what it takes; a result's says that its empty cell is NULL.
    if (id_prefix_ == "table")
        line_->setPlaceholderText(q(t("table.tree.value_placeholder")));
    else if (shown == nullptr || shown->is_null())
        line_->setPlaceholderText(QStringLiteral("NULL"));
    line_->setGeometry(view->visualRect(
        grid_->model()->index(static_cast<int>(row), grid_->model()->model_column(column))));
    line_cell_ = {row, column};
    line_start_ = shown ? *shown : CellValue::null();
    line_typed_ = false;
    s.editing = line_cell_;
    connect(line_, &QLineEdit::textEdited, this, [this] {
        line_typed_ = true;
        refresh();
    });
    connect(line_, &QLineEdit::returnPressed, this, [this] { close_editor(true); });
    connect(line_, &QLineEdit::editingFinished, this, [this] { close_editor(true); });
    line_->installEventFilter(this);
    line_->show();
    line_->selectAll();
    line_->setFocus();
    return true;
}

void GridEditor::close_editor(bool keep) {
    if (line_ == nullptr) return;
    QLineEdit* line = std::exchange(line_, nullptr);
    const auto cell = std::exchange(line_cell_, std::nullopt);
    const std::string text = line->text().toStdString();
    line->removeEventFilter(this);
    line->disconnect(this);
    // The grid takes the focus before the hide: hiding the focused editor would pass the focus on
    // through the grid, which moves its cursor a cell on (from the last cell back to the first).
    if (grid_) grid_->view()->setFocus();
    line->hide();
    line->deleteLater();
    if (grid_) grid_->state().editing.reset();
    const CellValue start = std::exchange(line_start_, CellValue::null());
    if (keep && cell && grid_) {
        if (auto value =
                inline_edit_value(start, text, in_float_column(grid_->state(), cell->second)))
            set_value(cell->first, cell->second, as_typed(start, std::move(*value)));
    }
    // The typed text no longer counts on the bar, whether it was staged or dropped.
    if (line_typed_) refresh();
}

void GridEditor::edit_neighbour(int step) {
    const auto cell = line_cell_;
    close_editor(true);
    if (!cell || !grid_) return;
    // Row by row over the shown columns, as the grid's own Tab walks.
    const auto* model = grid_->model();
    const int columns = model->columnCount();
    const int rows = model->rowCount();
    int row = static_cast<int>(cell->first);
    int at = model->model_column(cell->second);
    while (true) {
        at += step;
        if (at < 0 || at >= columns) {
            row += step;
            at = step > 0 ? 0 : columns - 1;
        }
        if (row < 0 || row >= rows || columns == 0) return;
        const auto column = model->data_column(at);
        if (!column) continue;
        const auto data_row = static_cast<std::size_t>(row);
        grid_->view()->set_cursor_cell({data_row, *column});
        // Passing by opens no dialog of the large editor and no list of choices (a list would
        // keep the next Tab), and a cell that cannot be edited (a deleted row, a derived column)
        // is not one the user asked about: no warning either.
        const GridState& s = grid_->state();
        const CellValue* shown = s.shown_value(data_row, *column);
        const auto choices = s.choice_lists.find(s.columns()[*column]);
        if (!can_edit(data_row, *column) ||
            (shown != nullptr && needs_dialog_editor(s.column_type(*column), *shown)) ||
            (choices != s.choice_lists.end() && !choices->second.empty()))
            return;
        open_editor(data_row, *column);
        return;
    }
}

bool GridEditor::set_open_editor_null() {
    if (line_ == nullptr || !line_cell_) return false;
    const auto cell = *line_cell_;
    close_editor(false);
    set_cell(cell.first, cell.second, {"", false, true});
    return true;
}

bool GridEditor::can_edit(std::size_t row, std::size_t column) const {
    if (!grid_ || !target_ || !session_.accepts_changes()) return false;
    const GridState& s = grid_->state();
    return row < s.row_count() && column < s.column_count() && !s.is_deleted_row(row) &&
           writable(column, row);
}

bool GridEditor::writable(std::size_t column, std::size_t row) const {
    if (!grid_ || !target_ || !target_->column_editable(column)) return false;
    if (target_->read_only_columns.empty() && target_->fixed_columns.empty()) return true;
    const auto& names = grid_->state().columns();
    const std::string* name = nullptr;
    if (target_->column_map.empty()) {
        if (column < names.size()) name = &names[column];
    } else if (const auto& mapped = target_->column_map[column]) {
        name = &*mapped;
    }
    const auto listed = [name](const std::vector<std::string>& names) {
        return std::ranges::find(names, *name) != names.end();
    };
    if (name == nullptr || listed(target_->read_only_columns)) return false;
    return row >= grid_->state().loaded_rows() || !listed(target_->fixed_columns);
}

void GridEditor::set_cell(std::size_t row, std::size_t column, const EditorOutcome& outcome) {
    if (!grid_) return;
    const GridState& s = grid_->state();
    const bool floats = in_float_column(s, column);
    if (row >= s.loaded_rows()) {
        set_value(row, column,
                  outcome.set_null ? CellValue::null() : typed_value(outcome.text, floats));
        return;
    }
    const CellValue* original = s.loaded_value(row, column);
    if (original == nullptr) return;
    // Against the loaded value: text back to the original drops the staged entry.
    set_value(row, column, edited_value(*original, outcome, floats).value_or(*original));
}

void GridEditor::open_choices(std::size_t row, std::size_t column,
                              const std::vector<std::string>& choices, const std::string& current) {
    auto* view = grid_->view();
    auto* box = new QComboBox(view->viewport());
    box->setObjectName(QStringLiteral("grid-cell-choices"));
    for (const auto& choice : choices) box->addItem(q(choice));
    box->setCurrentIndex(box->findText(q(current)));
    box->setGeometry(view->visualRect(
        grid_->model()->index(static_cast<int>(row), grid_->model()->model_column(column))));
    grid_->state().editing = std::pair{row, column};
    // Only a choice the user makes is staged; closing the list changes nothing.
    connect(box, &QComboBox::activated, this, [this, box, row, column](int index) {
        const std::string chosen = box->itemText(index).toStdString();
        close_choices();
        set_cell(row, column, {chosen, true, false});
    });
    choices_ = box;
    box->view()->window()->installEventFilter(this);
    box->show();
    box->setFocus();
    box->showPopup();
}

void GridEditor::close_choices() {
    if (!choices_) return;
    QComboBox* box = choices_;
    choices_ = nullptr;
    box->view()->window()->removeEventFilter(this);
    // As for the line editor: the focus goes back before the hide could move the cursor on.
    if (grid_) grid_->view()->setFocus();
    box->hide();
    box->deleteLater();
    if (grid_) grid_->state().editing.reset();
}

CellEditorDialog* GridEditor::open_dialog(std::size_t row, std::size_t column) {
    if (!can_edit(row, column)) return nullptr;
    GridState& s = grid_->state();
    close_editor(true);
    const CellValue* shown = s.shown_value(row, column);
    auto* dialog = new CellEditorDialog(
        s.columns()[column], shown ? *shown : CellValue::null(), grid_->window(),
        id_prefix_ == "table" ? "table.cell.edit_title" : "query.editing.edit_cell");
    // The dialog is closed before the value it chose is staged.
    connect(dialog, &kit::Dialog::closed, this,
            [this, dialog, row, column, start = shown ? *shown : CellValue::null()] {
                const auto& chosen = dialog->chosen();
                if (!chosen || !grid_) return;
                if (chosen->kind() != db::driver::CellKind::Text) {
                    set_value(row, column, *chosen);
                    return;
                }
                set_value(row, column,
                          as_typed(start, dialog_value(start, chosen->payload(),
                                                       in_float_column(grid_->state(), column))));
            });
    dialog->open();
    return dialog;
}

CellDetailDialog* GridEditor::open_detail(std::size_t row, std::size_t column) {
    if (!grid_) return nullptr;
    // The value as loaded: a staged change is not what the table holds.
    auto detail = grid::cell_detail(grid_->state(), row, column);
    if (!detail) return nullptr;
    auto* dialog = new CellDetailDialog(detail->column, std::move(detail->text), grid_->window());
    dialog->open();
    return dialog;
}

void GridEditor::stage_cells(std::size_t row,
                             const std::vector<std::pair<std::size_t, CellValue>>& cells) {
    for (const auto& [column, value] : cells)
        if (can_edit(row, column)) set_value(row, column, value);
}

void GridEditor::stage_outcome(std::size_t row, std::size_t column, const EditorOutcome& outcome) {
    if (can_edit(row, column)) set_cell(row, column, outcome);
}

void GridEditor::restore_cell(std::size_t row, std::size_t column, std::optional<CellValue> value) {
    if (!can_edit(row, column)) return;
    GridState& s = grid_->state();
    if (value) {
        set_value(row, column, std::move(*value));
        return;
    }
    if (row < s.loaded_rows()) {
        if (const CellValue* original = s.loaded_value(row, column))
            set_value(row, column, *original);
        return;
    }
    // The absent cell is what makes the INSERT leave the column to its default.
    auto& inserted = s.pending.inserted;
    const std::size_t i = row - s.loaded_rows();
    if (i >= inserted.size() || column >= inserted[i].size()) return;
    inserted[i][column].reset();
    refresh();
}

CellValue GridEditor::as_typed(const CellValue& start, CellValue value) const {
    if (!target_ || !target_->typed_numbers || value.kind() != db::driver::CellKind::Text)
        return value;
    return number_like(start, value.payload()).value_or(std::move(value));
}

void GridEditor::set_value(std::size_t row, std::size_t column, CellValue value) {
    if (!grid_ || !target_ || !session_.accepts_changes()) return;
    GridState& s = grid_->state();
    const std::size_t loaded = s.loaded_rows();
    if (row < loaded && !allowed(EditStep::StageCell, row, column)) return;
    if (!writable(column, row)) return;
    if (row >= loaded) {
        auto& inserted = s.pending.inserted;
        const std::size_t i = row - loaded;
        if (i >= inserted.size() || column >= inserted[i].size()) return;
        inserted[i][column] = std::move(value);
        refresh();
        return;
    }
    const CellValue* original = s.loaded_value(row, column);
    if (original == nullptr) return;
    if (stage_cell(s.pending, s.loaded_index(row), column, std::move(value), *original)) refresh();
}

void GridEditor::on_cell_action(grid::CellActionCode code, std::size_t row, std::size_t column) {
    if (!grid_) return;
    switch (static_cast<CellMenuAction>(code)) {
        case CellMenuAction::Edit:
            if (!allowed(EditStep::OpenCell, row, column)) return;
            if (target_ && row < grid_->state().loaded_rows() &&
                grid_->state().is_deleted_row(row)) {
                emit message(q(t(id_prefix_ == "table" ? "table.msg.row_deleted_restore"
                                                       : "query.editing.row_marked_deleted_hint")),
                             true);
                return;
            }
            open_dialog(row, column);
            return;
        case CellMenuAction::SetNull:
        case CellMenuAction::SetEmpty: {
            if (!allowed(EditStep::Begin, row, column)) return;
            const bool null = static_cast<CellMenuAction>(code) == CellMenuAction::SetNull;
            for (const auto& cell : grid::selection::selected_cells(grid_->state(), {row, column}))
                set_cell(cell.row, cell.column, {"", !null, null});
            return;
        }
        case CellMenuAction::DeleteField: {
            // The empty document value removes the field at commit; "_id", missing fields and
            // deleted rows are left as they are.
            if (!allowed(EditStep::Begin, row, column) || !can_edit(row, column)) return;
            close_editor(true);
            for (const auto& cell :
                 grid::selection::selected_cells(grid_->state(), {row, column})) {
                const GridState& s = grid_->state();
                if (cell.row < s.loaded_rows() && s.is_deleted_row(cell.row)) continue;
                if (!grid::menus::can_delete_field(s, cell.row, cell.column)) continue;
                set_value(cell.row, cell.column, CellValue::from_bson(""));
            }
            return;
        }
        default:
            return;
    }
}

void GridEditor::on_row_action(RowMenuCommand command, std::size_t row) {
    if (!grid_) return;
    // Restoring a row is never refused: it only takes back a deletion.
    if ((command == RowMenuCommand::AddRow || command == RowMenuCommand::Duplicate) &&
        !allowed(EditStep::AddRow, row, 0))
        return;
    if (command == RowMenuCommand::Delete && !allowed(EditStep::DeleteRow, row, 0)) return;
    if (!target_ || !session_.accepts_changes()) return;
    close_editor(true);
    GridState& s = grid_->state();
    switch (command) {
        case RowMenuCommand::AddRow:
            add_row(s.pending, s.column_count());
            break;
        case RowMenuCommand::Duplicate: {
            if (row >= s.row_count()) return;
            const auto& assigned = target_->assigned_columns;
            const auto& computed = target_->generated_columns;
            // A query result's columns name the table's under their own labels.
            const std::vector<std::string> names = table_columns();
            for (const std::size_t source : grid::selection::row_command_targets(s, row)) {
                // A copy takes what the row shows; an unset cell of a new row stays unset, and
                // so do the cells the server numbers or computes.
                std::vector<std::optional<CellValue>> copy(s.column_count());
                for (std::size_t c = 0; c < copy.size(); ++c) {
                    const std::string& name = names[c];
                    if (std::ranges::find(assigned, name) != assigned.end() ||
                        std::ranges::find(computed, name) != computed.end())
                        continue;
                    if (const CellValue* value = s.shown_value(source, c)) copy[c] = *value;
                }
                s.pending.inserted.push_back(std::move(copy));
            }
            break;
        }
        case RowMenuCommand::Delete: {
            std::vector<std::size_t> rows;
            for (const std::size_t target : grid::selection::row_command_targets(s, row))
                rows.push_back(record_row(s, target));
            delete_rows(s.pending, std::move(rows), s.loaded_rows());
            break;
        }
        case RowMenuCommand::Restore:
            for (const std::size_t target : grid::selection::row_command_targets(s, row))
                if (target < s.loaded_rows()) restore_row(s.pending, s.loaded_index(target));
            break;
        default:
            return;
    }
    // The reload forgets the cursor; a deleted or restored row stays the current one.
    const auto cursor = grid_->view()->cursor_cell();
    grid_->reload();
    if (cursor && cursor->row < s.row_count()) grid_->view()->set_cursor_cell(*cursor);
    const bool added_row =
        command == RowMenuCommand::AddRow || command == RowMenuCommand::Duplicate;
    const std::size_t added = s.row_count() - 1;
    if (added_row) {
        // The new row is the last one and selected before the change is told, so that whoever
        // follows the changes reads it.
        s.range.reset();
        s.selected_rows = {added};
        s.row_anchor = added;
    }
    refresh();
    if (added_row) {
        // Brought into view once the bar has taken its room.
        grid_->view()->set_row_cursor(added);
        grid_->repaint_cells();
    }
}

std::optional<std::vector<RowEdit>> GridEditor::build_edits() {
    GridState& s = grid_->state();
    if (!target_ || s.pending.empty() || !s.result()) return std::nullopt;
    const std::vector<std::string> columns = table_columns();
    std::vector<std::string> key_names;
    if (const auto& keys = target_->key_map; !keys.empty()) {
        key_names = columns;
        for (std::size_t c = 0; c < key_names.size() && c < keys.size(); ++c) {
            const auto& key = keys[c];
            if (key_names[c].empty() && key.has_value()) key_names[c] = *key;
        }
    }
    auto edits = build_row_edits(s.pending, columns, *s.result(), target_->key_columns, key_names);
    if (!edits) {
        emit warned(q(t(id_prefix_ == "table" ? "table.msg.cannot_build_commit"
                                              : "query.editing.missing_pk_commit_failed")));
        return std::nullopt;
    }
    return edits;
}

CommitTarget GridEditor::commit_target(const EditTarget& target) {
    return {target.schema, target.table, {target.key_columns, false, std::nullopt}};
}

bool GridEditor::commit(bool preview_first) {
    if (!grid_ || (commit_check_ && !commit_check_())) return false;
    if (!target_ || session_.committing()) return false;
    close_editor(true);
    if (!has_staged()) return false;
    const CommitGate gate = gate_ ? gate_() : CommitGate::Go;
    if (gate == CommitGate::Refuse) return false;
    if (preview_first || gate == CommitGate::Confirm || !target_->commit_warning.empty() ||
        needs_precheck()) {
        preview();
        return false;
    }
    return start_commit();
}

bool GridEditor::start_commit() {
    if (!grid_ || !target_ || session_.committing()) return false;
    close_editor(true);
    auto edits = build_edits();
    if (!edits) return false;
    GridState& s = grid_->state();
    PendingEdits taken = s.pending;
    const std::size_t count = change_count(taken);  // before `taken` moves into the callback
    const bool started =
        session_.start(this, target_->driver, commit_target(*target_), std::move(*edits), count,
                       [this, taken = std::move(taken)](CommitAnswer answer, bool current) {
                           finish_commit(std::move(answer), current, taken);
                       });
    refresh();
    return started;
}

void GridEditor::preview() {
    if (!grid_ || !target_ || session_.committing()) return;
    close_editor(true);
    const auto edits = build_edits();
    if (!edits) return;
    const CommitTarget where = commit_target(*target_);
    const auto driver = target_->driver;
    const bool precheck = needs_precheck();
    PreviewColumnTypes types;
    const GridState& s = grid_->state();
    for (std::size_t c = 0; c < s.column_count(); ++c)
        types.emplace_back(s.columns()[c], s.column_type(c));
    // The engine says what its commit runs where that differs from the shared statements (a
    // ClickHouse change is a mutation); asking may read its catalogue, so off the UI thread.
    QPointer<GridEditor> self(this);
    kit::run_in_background(
        this,
        [driver, where, edits = *edits, precheck, types = std::move(types)] {
            PreviewLines out;
            db::driver::OperationPreview operation;
            operation.kind = db::driver::OperationPreview::Kind::ApplyRowEdits;
            operation.schema = where.schema;
            operation.table = where.table;
            operation.edits = edits;
            std::optional<std::string> text;
            if (driver->dialect() != db::driver::kDialectNone)
                text = driver->operation_preview(operation);
            if (text) {
                out.lines = QString::fromStdString(*text).split('\n');
            } else {
                for (const auto& line : commit_preview_lines(*driver, where.schema, where.table,
                                                             edits, where.key, types))
                    out.lines.push_back(QString::fromStdString(line));
            }
            if (precheck) {
                // Nothing can be rolled back: the dialog says how many rows each edit touches.
                auto counts = driver->estimate_affected_rows(where.schema, where.table, edits);
                if (!counts)
                    out.precheck_failure = counts.error().display();
                else
                    out.lines = with_affected_rows(std::move(out.lines), *counts);
            }
            return out;
        },
        [self, count = edits->size()](PreviewLines answer) {
            if (!self) return;
            if (answer.precheck_failure) {
                emit self->message(
                    q(t("table.commit.precheck_failed", {{"err", *answer.precheck_failure}})),
                    true);
                return;
            }
            self->show_preview(std::move(answer.lines), count);
        });
}

bool GridEditor::needs_precheck() const {
    return id_prefix_ == "table" && target_ && target_->driver &&
           target_->driver->dialect() != db::driver::kDialectNone &&
           !target_->driver->supports_transactions();
}

void GridEditor::show_preview(QStringList statements, std::size_t count) {
    if (!grid_ || !target_ || session_.committing()) return;
    danger_dialog::DangerDialogRequest request;
    request.statements = std::move(statements);
    request.title =
        q(t(count == 1 ? "table.commit.title_one" : "table.commit.title_other", {{"n", count}}));
    request.description =
        q(t(target_->driver->supports_transactions() ? "table.commit.in_transaction"
                                                     : "table.commit.in_order"));
    request.confirm_label = q(t("table.pending.commit"));
    // Writing is what the dialog guards: its confirm button warns as every dangerous action does.
    request.confirm_style = kit::ButtonStyle::Danger;
    request.preview_id = "commit-preview";
    if (target_->driver->dialect() != db::driver::kDialectNone)
        request.dialect = target_->driver->dialect();
    if (id_prefix_ == "result") {
        // A query result's edits are one transaction of the result's own connection.
        request.title = q(t("query.editing.confirm_commit_changes", {{"count", count}}));
        request.description = q(t("query.editing.txn_statements_intro"));
        request.confirm_label = q(t("query.editing.commit"));
        request.preview_id = "result-commit-preview";
    }
    if (!target_->commit_warning.empty())
        request.notices_after.push_back(
            {q(target_->commit_warning), statement_dialog::NoticeKind::Warning});
    if (needs_precheck())
        request.notices_after.push_back(
            {q(t("table.commit.clickhouse_warning")), statement_dialog::NoticeKind::Warning});
    // The staged edits may change while the dialog is open: Commit writes what is staged then.
    request.on_confirm = [self = QPointer<GridEditor>(this)](QWidget*) {
        // Confirmed here: only a refusal that came up meanwhile (the connection turned
        // read-only) still stops it.
        if (!self || (self->gate_ && self->gate_() == CommitGate::Refuse)) return;
        self->start_commit();
    };
    danger_dialog::build_danger_dialog(std::move(request), grid_->window());
}

std::vector<std::string> GridEditor::table_columns() const {
    const auto& names = grid_->state().columns();
    if (!target_ || target_->column_map.empty()) return names;
    std::vector<std::string> mapped;
    mapped.reserve(names.size());
    for (std::size_t c = 0; c < names.size(); ++c)
        mapped.push_back(c < target_->column_map.size() ? target_->column_map[c].value_or("") : "");
    return mapped;
}

void GridEditor::finish_commit(CommitAnswer answer, bool current, const PendingEdits& taken) {
    if (!grid_) return;
    if (!current) {
        refresh();
        return;
    }
    const bool table = id_prefix_ == "table";
    if (!answer.outcome) {
        const std::string reason = answer.outcome.error().display();
        emit message(q(table ? t(answer.transactional ? "table.commit.failed_rolled_back"
                                                      : "table.commit.failed",
                                 {{"err", reason}})
                             : commit_failure_text(answer.outcome.error(), answer.transactional)),
                     true);
        // Values refused as data are checked before the first change is written: nothing was,
        // and the staged edits stay to be mended.
        const bool nothing_written =
            answer.outcome.error().as<db::driver::DbError::InvalidData>() != nullptr;
        if (!answer.transactional && !nothing_written) {
            // Changes before the failing one are written and cannot be undone: committing the
            // staged set again would repeat them (a second copy of an inserted row). The owner
            // reloads what is there now.
            grid_->state().pending = {};
            grid_->reload();
            emit dropped_after_failure();
        }
        refresh();
        return;
    }
    GridState& s = grid_->state();
    PendingEdits shown = taken;
    if (target_ && target_->stored_cell && s.result()) {
        const ResultSet& read = *s.result();
        for (auto& [cell, value] : shown.updates)
            if (cell.first < read.row_count() && cell.second < read.column_count())
                value = target_->stored_cell(read.cell(cell.first, cell.second), value);
    }
    ResultSet rows = s.result() ? apply_to_rows(shown, *s.result()) : ResultSet{};
    s.pending = {};
    // The user keeps looking at the same rows: the selection follows them by key.
    grid_->replace_rows(std::move(rows));
    session_.install_result();
    emit message(
        q(table ? t(answer.change_count == 1 ? "table.commit.committed_one"
                                             : "table.commit.committed_other",
                    {{"n", answer.change_count}})
                : t("query.editing.committed_changes_notify", {{"count", answer.change_count}})),
        false);
    emit committed(answer.change_count);
    refresh();
}

void GridEditor::drop_staged() {
    close_editor(false);
    grid_->state().pending = {};
    grid_->reload();
    refresh();
}

void GridEditor::ask_to_drop(std::function<void()> after) {
    QPointer<GridEditor> self(this);
    // A table tab reloads its page; a query result is replaced by the next run.
    const bool table = id_prefix_ == "table";
    discard_dialog::confirm_discard(
        grid_->window(), discard_dialog::title(change_count(grid_->state().pending)),
        q(t(table ? "table.confirm.reload_discard_body" : "query.editing.uncommitted_discard")),
        table ? std::optional(q(t("table.confirm.discard_and_continue"))) : std::nullopt,
        [self, after = std::move(after)](QWidget*) {
            if (!self || !self->grid_ || self->session_.committing()) return;
            self->drop_staged();
            after();
        });
}

void GridEditor::discard(bool ask) {
    if (!grid_ || session_.committing() || !has_staged()) return;
    auto said = [this] {
        emit discarded(q(t(id_prefix_ == "table" ? "table.msg.discarded"
                                                 : "query.editing.uncommitted_changes_discarded")));
    };
    if (!ask) {
        drop_staged();
        said();
        return;
    }
    ask_to_drop(said);
}

void GridEditor::user_discard() {
    if (on_discard_)
        on_discard_();
    else
        discard(true);
}

void GridEditor::confirm_leave(std::function<void()> go_on) {
    if (!grid_ || session_.committing()) return;
    if (!has_staged()) {
        go_on();
        return;
    }
    ask_to_drop(std::move(go_on));
}

bool GridEditor::editor_holds_new_text() const {
    if (!grid_ || !line_ || !line_cell_) return false;
    const GridState& s = grid_->state();
    const auto [row, column] = *line_cell_;
    if (row >= s.row_count()) return false;
    // A new row's cell holds what was typed into it before, or nothing yet.
    if (s.is_inserted_row(row)) {
        const CellValue* shown = s.shown_value(row, column);
        return line_->text() != (shown ? q(editor_text(*shown)) : QString());
    }
    if (s.pending.updates.contains({s.loaded_index(row), column})) return false;
    const CellValue* original = s.loaded_value(row, column);
    return original != nullptr && line_->text() != q(editor_text(*original));
}

void GridEditor::refresh() {
    if (!grid_) return;
    const std::size_t count = change_count(grid_->state().pending);
    grid_->repaint_cells();
    // The bar counts a typed, not yet staged value as one more change.
    const std::size_t shown = count + (editor_holds_new_text() ? 1 : 0);
    if (shown == 0 && !session_.committing()) {
        bar_->show_bar(std::nullopt);
        place_bar();
    } else {
        bar_->show_bar(
            uncommitted_summary(id_prefix_, shown)
                .busy(session_.committing(),
                      t(id_prefix_ == "table" ? "table.pending.committing"
                                              : "query.editing.committing_changes_state"))
                .with_preview([this] { commit(true); })
                .with_discard([this] { user_discard(); })
                .with_commit([this] { commit(); }));
        place_bar();
    }
    emit changes_changed(count);
}

void GridEditor::place_bar() {
    if (!grid_) return;
    // The rows end above the bar, so the last one can be scrolled out from under it.
    grid_->set_bottom_room(bar_->isHidden() ? 0 : bar_->sizeHint().height() + 16);
    if (bar_->isHidden()) return;
    bar_->adjustSize();
    const QSize size = bar_->sizeHint();
    bar_->setGeometry((grid_->width() - size.width()) / 2, grid_->height() - size.height() - 8,
                      size.width(), size.height());
    bar_->raise();
}

bool GridEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::Resize) place_bar();
    // The list closed without a choice: the cell stays as it was.
    if (choices_ && watched == choices_->view()->window() && event->type() == QEvent::Hide) {
        QTimer::singleShot(0, this, [this] { close_choices(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (line_ != nullptr && watched == line_) {
        if (key->key() == Qt::Key_Escape) {
            close_editor(false);
            return true;
        }
        // Taken here: the line edit passes Enter on, and the grid would open the next editor.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            close_editor(true);
            return true;
        }
        // Taken here too: the line edit would pass the focus on and keep what is typed next.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            edit_neighbour(key->key() == Qt::Key_Tab ? 1 : -1);
            return true;
        }
        return false;
    }
    if (grid_ && watched == grid_->view()) {
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        if (key->key() == Qt::Key_S && ctrl) return commit() || true;
        if (key->key() == Qt::Key_Backspace && ctrl &&
            key->modifiers().testFlag(Qt::ShiftModifier)) {
            user_discard();
            return true;
        }
        if ((key->key() == Qt::Key_F2 || key->key() == Qt::Key_Return) && key->modifiers() == 0) {
            if (const auto cell = grid_->view()->cursor_cell())
                return open_editor(cell->row, cell->column);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmo::ui::content::editing
