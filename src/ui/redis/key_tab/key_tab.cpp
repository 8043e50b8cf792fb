/*
 * Drives a key's tab: it loads the key through the model, shows its value in a grid or a text
 * editor, stages edits and commits them. A load runs in two steps, details first and then a page,
 * and each answer comes back through a callback that updates the widgets and renders. Text typed
 * in the cell, detail or string editor is not staged until it is applied, so actions that count,
 * drop or commit edits apply the open editors first. Edits from the cell editor and the detail
 * pane share one staging path, after which the grid rows and the detail pane are rebuilt.
 */
#include "ui/redis/key_tab/key_tab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include "db/redis/key_edit.h"
#include "db/redis/reply_format.h"
#include "ui/content/grid/value_view.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/copy.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/key_tab/key_tab_dialogs.h"

namespace velmo::ui::redis::key_tab {

namespace edit = db::redis::edit;
using db::redis::KeyType;
using db::redis::KvResult;
using kit::q;

KeyTab::KeyTab(const tabs::KeyTabArgs& args, QWidget* parent) : tabs::KeyTabView(parent) {
    setObjectName("redis-key-tab");
    setFocusPolicy(Qt::StrongFocus);
    // The widgets and the model have to be in place before load_details() at the end, which calls
    // the model and renders at once.
    build(args);
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    // The header is drawn again each second so that a remaining lifetime counts down. The timer is
    // started in details_loaded(), and just for keys that expire.
    connect(ticker_, &QTimer::timeout, this, [this] { render_header(); });
    // A text size chosen while the key is shown fits the grid's widths again; dragged ones stay.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        if (kit::text_scale() == widths_scale_) return;
        apply_column_widths();
        place_cell_editor();
    });
    load_details();
}

KeyTab::~KeyTab() = default;

std::optional<KeyType> KeyTab::key_type() const {
    const auto& details = model_->details();
    if (!details) return std::nullopt;
    return details->key_type;
}

void KeyTab::notify(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window(), kit::make_notification(kind, text));
}

// ---- Loading -----------------------------------------------------------------------------------

void KeyTab::reload() {
    // Without a snapshot the new rows come in with no selection and an empty detail pane, in
    // contrast to refresh(), which brings both back.
    snapshot_.reset();
    load_details();
}

void KeyTab::load_details() {
    // The render() after this call shows the loading state; the outcome arrives in
    // details_loaded().
    model_->load_details([this](KeyModel::DetailsOutcome outcome) { details_loaded(outcome); });
    render();
}

void KeyTab::details_loaded(KeyModel::DetailsOutcome outcome) {
    switch (outcome) {
        case KeyModel::DetailsOutcome::Failed:
            snapshot_.reset();
            ticker_->stop();
            break;
        case KeyModel::DetailsOutcome::Missing:
            snapshot_.reset();
            ticker_->stop();
            select_detail_row(std::nullopt);
            break;
        case KeyModel::DetailsOutcome::Loaded:
            // An earlier load may have left the ticker running, so it is stopped when the key no
            // longer expires.
            if (model_->expires())
                ticker_->start();
            else
                ticker_->stop();
            // The old rows go before the first page is requested. If a snapshot is waiting,
            // set_rows() does not clear the selection and detail pane here; apply_snapshot()
            // settles both when the page is in.
            close_cell_editor();
            set_rows({}, false);
            load_next_page();
            break;
    }
    render();
}

void KeyTab::load_next_page() {
    if (model_->load_next_page(
            [this](KeyModel::PageOutcome page) { page_loaded(std::move(page)); }))
        render();
}

void KeyTab::page_loaded(KeyModel::PageOutcome page) {
    using Kind = KeyModel::PageOutcome::Kind;
    switch (page.kind) {
        case Kind::Failed:
            // A snapshot left over from a failed page would otherwise be applied to some later,
            // unrelated load.
            snapshot_.reset();
            render();
            return;
        case Kind::Stale:
            break;
        case Kind::String:
            string_editor_->set_text(q(page.string_text));
            break;
        case Kind::Rows:
            set_rows(std::move(page.rows), page.append);
            break;
    }
    // This has to follow set_rows(), since the remembered rows are searched for among the new
    // ones.
    apply_snapshot();
    render();
}

void KeyTab::set_rows(std::vector<KeyRow> rows, bool append) {
    // Appended rows leave the existing ones where they are, and a waiting snapshot restores the
    // choice itself, so both cases skip the clearing.
    if (!append && !snapshot_) {
        // Closing the detail pane can stage text typed in it, which must happen while the model
        // still holds the rows that text belongs to.
        select_detail_row(std::nullopt);
        if (table_->selectionModel()) table_->selectionModel()->clear();
    }
    model_->show_rows(std::move(rows), append);
    apply_column_widths();
    place_cell_editor();
}

void KeyTab::apply_column_widths() {
    // The scale is remembered so that the theme handler can tell a new text size from other theme
    // changes, which must not undo widths the user dragged.
    widths_scale_ = kit::text_scale();
    table_->setColumnWidth(0, kRowNumberWidth);
    const auto scale = static_cast<float>(widths_scale_);
    for (std::size_t i = 0; i < grid_->columns().size(); ++i) {
        // Table column 0 holds the row numbers, so data column i is table column i + 1. The same
        // shift applies wherever a cell is looked up in the grid.
        table_->setColumnWidth(static_cast<int>(i) + 1, grid_->column_width(i, scale));
    }
}

// Brings the grid in line with the staged edits while keeping the user's place: selection and
// scroll position are read before the rows are rebuilt and set again afterwards. The row is
// reselected by index, so a caller that removes a row must clear the selection first.
void KeyTab::sync_grid_rows() {
    const auto selected = selected_row();
    const auto vertical = table_->verticalScrollBar()->value();
    model_->sync_rows();
    if (selected && *selected < grid_->rowCount()) table_->selectRow(*selected);
    table_->verticalScrollBar()->setValue(vertical);
    place_cell_editor();
    render();
}

// Used when the order, filter or listing changes: the paging state is reset first, then the grid
// is emptied, then the first page is requested.
void KeyTab::start_over() {
    model_->restart();
    set_rows({}, false);
    load_next_page();
    render();
}

void KeyTab::take_snapshot() {
    snapshot_ = Snapshot{
        .detail_row = detail_row_,
        .selected_row = selected_row(),
        .identities = model_->row_identities(),
        .vertical = table_->verticalScrollBar()->value(),
        .horizontal = table_->horizontalScrollBar()->value(),
    };
}

void KeyTab::apply_snapshot() {
    if (!snapshot_) return;
    // The snapshot is taken out and cleared first, so it is applied once and the calls below
    // already see none waiting.
    auto s = std::move(*snapshot_);
    snapshot_.reset();
    const auto found = model_->find_rows_again(s.identities, s.selected_row, s.detail_row);
    if (found.selected) {
        table_->selectRow(*found.selected);
    } else if (table_->selectionModel()) {
        table_->selectionModel()->clear();
    }
    // The scroll positions come after the selection, since selecting a row can itself scroll the
    // table.
    table_->verticalScrollBar()->setValue(s.vertical);
    table_->horizontalScrollBar()->setValue(s.horizontal);
    select_detail_row(found.detail);
}

// ---- Guards and reloads -----------------------------------------------------------------------

void KeyTab::guarded(std::function<void()> action) {
    // Typed text is staged first, so that it is counted and asked about as well.
    apply_open_editors();
    const auto count = model_->staged().count();
    if (count == 0) {
        action();
        return;
    }
    QPointer<KeyTab> self(this);
    discard_dialog::confirm_discard(window(), discard_dialog::title(count),
                                    kit::tr("redis.key_tab.discard_changes_warning"), std::nullopt,
                                    [self, action = std::move(action)](QWidget*) {
                                        // The tab may be closed while the question is open; the
                                        // QPointer is then null and nothing runs.
                                        if (!self) return;
                                        self->discard_staged_edits();
                                        action();
                                    });
}

void KeyTab::refresh() {
    guarded([this] {
        // The snapshot is taken inside the guarded action, after a discard has rebuilt the rows,
        // so it describes the rows that remain.
        take_snapshot();
        load_details();
    });
}

void KeyTab::load_more() {
    guarded([this] { load_next_page(); });
}

void KeyTab::turn_page(bool forward) {
    // Tested before the guard, so the user is not asked to drop edits for a page turn that cannot
    // happen yet.
    if (model_->page_in_flight()) return;
    guarded([this, forward] {
        if (model_->turn_page(forward)) load_next_page();
    });
}

// The question comes before the test for a change: choosing the order already shown still offers
// to drop the staged edits.
void KeyTab::set_zset_order(bool descending) {
    guarded([this, descending] {
        if (model_->set_zset_order(descending)) start_over();
    });
    // Runs whether or not the order changed, so the tab is drawn from the model's order even when
    // the question held the change back.
    render();
}

void KeyTab::apply_filter() {
    auto pattern = edits::filter_pattern(kit::to_utf8(filter_input_->text()));
    // Here the test for a change comes before the question, so entering the same pattern again
    // costs no staged edits.
    if (pattern == model_->filter()) return;
    guarded([this, pattern] {
        if (model_->set_filter(pattern)) start_over();
    });
}

void KeyTab::set_stream_view(bool groups) {
    guarded([this, groups] {
        if (model_->set_stream_view(groups)) start_over();
    });
    render();
}

void KeyTab::discard_staged_edits() {
    // The model drops the edits first, because the string text, the grid rows and the detail pane
    // are all read from it again below. Each editor gets its text set anew or is closed, so no
    // discarded text can be staged later.
    model_->discard();
    close_cell_editor();
    if (auto text = model_->string_text()) string_editor_->set_text(q(*text));
    sync_grid_rows();
    reopen_detail();
    raise({tabs::KeyTabEvent::EditsChanged{}});
    render();
}

void KeyTab::discard() {
    if (model_->committing()) return;
    // Typed text is staged before the test for emptiness. Otherwise a change that exists just in
    // an open editor would make this return early and survive the discard.
    apply_open_editors();
    if (model_->staged().empty()) return;
    discard_staged_edits();
    notify(kit::ToastKind::Info, kit::tr("redis.key_tab.redis_discarded_changes_notify"));
}

// ---- Editing ----------------------------------------------------------------------------------

std::size_t KeyTab::open_editor_count() const {
    // Gives 0 or 1: an open cell editor decides alone, otherwise the detail pane does. Text counts
    // when it would change the cell, so an editor that was merely opened adds nothing.
    if (editing_cell_) {
        const auto [row, column] = *editing_cell_;
        return model_->edit_differs(row, static_cast<std::size_t>(column),
                                    kit::to_utf8(cell_input_->text()))
                   ? 1
                   : 0;
    }
    if (!restore_text_ || !detail_row_ || restore_text_->first != *detail_row_ ||
        !detail_may_edit())
        return 0;
    const auto text = kit::to_utf8(detail_editor_->text());
    const auto kind = collection_kind();
    return kind && text != restore_text_->second &&
                   model_->edit_differs(*detail_row_, value_column(*kind), text)
               ? 1
               : 0;
}

void KeyTab::apply_open_editors() {
    apply_cell_editor();
    // restore_text_ holds the row and the text the pane was last filled with; a difference from it
    // means the user has typed.
    if (restore_text_ && detail_row_ &&
        kit::to_utf8(detail_editor_->text()) != restore_text_->second) {
        apply_detail_editor();
    }
    apply_string_editor();
}

void KeyTab::apply_string_editor() {
    if (!model_->string_stageable()) return;
    if (model_->stage_string(kit::to_utf8(string_editor_->text())))
        raise({tabs::KeyTabEvent::EditsChanged{}});
    render();
}

void KeyTab::set_string_mode(ValueViewMode mode) {
    // stage_string() receives the text without a mode, so what was typed is staged before the
    // model switches to the new one.
    apply_string_editor();
    if (!model_->set_string_mode(mode)) return;
    if (auto text = model_->string_text()) string_editor_->set_text(q(*text));
    render();
}

void KeyTab::format_json_value() {
    auto formatted = content::grid::value_view::parse_value(kit::to_utf8(string_editor_->text()));
    if (!formatted) {
        notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.invalid_json_content"));
        return;
    }
    // The formatted text replaces the editor's content and is staged like typed text. Content that
    // does not parse is left untouched above.
    string_editor_->set_text(q(*formatted));
    apply_string_editor();
}

std::optional<int> KeyTab::selected_row() const {
    if (!table_->selectionModel()) return std::nullopt;
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return rows.front().row();
}

void KeyTab::begin_cell_edit(int row, int column) {
    using Kind = KeyModel::CellOpening::Kind;
    // Edits in the other editors are staged before the model is asked, so the text it returns for
    // this cell already includes them.
    apply_open_editors();
    auto opening = model_->open_cell(row, column);
    switch (opening.kind) {
        case Kind::Nothing:
            return;
        case Kind::Refused:
            return notify(kit::ToastKind::Warning, q(opening.text));
        case Kind::StreamEntry:
            return open_stream_entry_dialog(opening.position);
        // Some cells are edited in the detail pane: the row is chosen there and the pane gets the
        // focus in place of an editor over the cell.
        case Kind::Detail:
            table_->selectRow(row);
            select_detail_row(row);
            detail_editor_->setFocus();
            return;
        case Kind::Editor:
            return open_cell_editor(row, column, opening.text);
    }
}

void KeyTab::open_cell_editor(int row, int column, const std::string& text) {
    editing_cell_ = {row, column};
    cell_input_->setText(q(text));
    place_cell_editor();
    cell_input_->show();
    cell_input_->setFocus();
    cell_input_->selectAll();
    render();
}

// Lays the input over its cell again after anything that may move the cell, such as new rows,
// widths or scrolling. A cell that no longer exists hides the input but keeps editing_cell_ set.
void KeyTab::place_cell_editor() {
    if (!editing_cell_) {
        cell_input_->hide();
        return;
    }
    const auto index = grid_->index(editing_cell_->first, editing_cell_->second + 1);
    if (!index.isValid()) {
        cell_input_->hide();
        return;
    }
    cell_input_->setGeometry(table_->visualRect(index));
}

// Typing in a cell brings its row back into view when the grid was scrolled away from it.
void KeyTab::keep_edited_row_in_view() {
    if (!editing_cell_) return;
    const auto index = grid_->index(editing_cell_->first, editing_cell_->second + 1);
    if (!index.isValid()) return;
    table_->scrollTo(index);
    place_cell_editor();
}

void KeyTab::close_cell_editor() {
    editing_cell_.reset();
    cell_input_->hide();
}

void KeyTab::apply_cell_editor() {
    if (!editing_cell_) return;
    const auto [row, column] = *editing_cell_;
    if (auto message = commit_cell_edit(row, column, kit::to_utf8(cell_input_->text()))) {
        // A refused text stays in the open editor, where the user can correct it.
        notify(kit::ToastKind::Warning, q(*message));
        return;
    }
    if (editing_cell_) {
        close_cell_editor();
        render();
    }
}

void KeyTab::edit_next_cell(int row, int column, int step) {
    const auto kind = collection_kind();
    // The row number column is not part of the walk.
    const int columns = grid_->columnCount() - 1;
    if (!kind || columns <= 0) return;
    // Row by row over the cells that can be edited, as the grid's own Tab walks.
    for (int at = row * columns + column + step; at >= 0 && at < grid_->rowCount() * columns;
         at += step) {
        const int r = at / columns;
        const int c = at % columns;
        if (!cell_editable(*kind, c)) continue;
        table_->setCurrentIndex(grid_->index(r, c + 1));
        // A row marked for deletion becomes the current cell but opens no editor, and the walk
        // stops there.
        if (grid_->rows()[static_cast<std::size_t>(r)].state != RowState::Deleted)
            begin_cell_edit(r, c);
        return;
    }
}

// The common staging path of the cell editor and the detail pane. It returns the refusal text when
// the model rejects the bytes, and nothing when they were staged or made no difference; showing
// the refusal is left to the caller.
std::optional<std::string> KeyTab::commit_cell_edit(int row, int column, const std::string& bytes) {
    auto staging = model_->stage_cell(row, column, bytes);
    switch (staging.kind) {
        case KeyModel::CellStaging::Kind::Refused:
            return staging.refusal;
        case KeyModel::CellStaging::Kind::Unchanged:
            close_cell_editor();
            return std::nullopt;
        case KeyModel::CellStaging::Kind::Staged:
            break;
    }
    // The edit may come from the detail pane, so the cell editor is closed only if it stands on
    // the cell just staged.
    if (editing_cell_ && *editing_cell_ == std::pair{row, column}) close_cell_editor();
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
    // The pane is filled again from the staged value, which also renews the text that later typing
    // is compared with.
    reopen_detail();
    render();
    return std::nullopt;
}

void KeyTab::add_pending_row(bool head) {
    if (auto refusal = edit_refusal()) {
        notify(kit::ToastKind::Warning, q(*refusal));
        return;
    }
    apply_open_editors();
    const auto kind = collection_kind();
    if (!kind) return;
    auto blank = KeyModel::blank_row(*kind, head);
    // A kind without a blank row to fill in place is entered through the stream dialog, and
    // nothing is staged until that is confirmed.
    if (!blank) return open_stream_entry_dialog(std::nullopt);
    model_->stage_new_row(std::move(blank->row), std::nullopt);
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
    // The index is asked for after the grid has been rebuilt, since the new row has to be in the
    // table to be selected and edited.
    const int index = model_->last_new_row();
    table_->selectRow(index);
    table_->scrollTo(grid_->index(index, 0));
    open_cell_editor(index, blank->column, "");
}

// An index names the staged row that the entry stands for; without one it goes in as a new row.
void KeyTab::stage_new_row(PendingNewRow row, std::optional<std::size_t> index) {
    if (!model_->stage_new_row(std::move(row), index)) return;
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
}

void KeyTab::toggle_row_deletion() {
    using Kind = KeyModel::Deletion::Kind;
    const auto selected = selected_row();
    if (!selected) {
        return notify(kit::ToastKind::Warning, kit::tr("redis.key_tab.select_redis_row_first"));
    }
    auto deletion = model_->toggle_deletion(*selected);
    if (deletion.kind == Kind::Nothing) return;
    if (deletion.kind == Kind::Refused) return notify(kit::ToastKind::Warning, q(deletion.refusal));
    if (editing_cell_ && editing_cell_->first == *selected) close_cell_editor();
    if (deletion.kind == Kind::Removed) {
        // The detail state is cleared by hand. Going through select_detail_row() could first stage
        // the pane's typed text for a row that is already gone.
        if (detail_row_ == *selected) {
            detail_row_.reset();
            detail_bytes_.reset();
            restore_text_.reset();
        }
        // The rows after it move up into its place; none of them is the row that was chosen.
        if (table_->selectionModel()) table_->selectionModel()->clear();
    }
    raise({tabs::KeyTabEvent::EditsChanged{}});
    sync_grid_rows();
}

void KeyTab::keyPressEvent(QKeyEvent* event) {
    // Backspace deletes a row just when no input has the focus; inside one it must go on erasing
    // characters.
    const bool text_focused = QApplication::focusWidget() == filter_input_ ||
                              QApplication::focusWidget() == cell_input_ ||
                              string_editor_->holds_focus() || detail_editor_->holds_focus() ||
                              QApplication::focusWidget() == name_input_ ||
                              QApplication::focusWidget() == ttl_input_;
    if (event->key() == Qt::Key_Backspace && !editing_cell_ && !text_focused && selected_row()) {
        toggle_row_deletion();
        event->accept();
        return;
    }
    tabs::KeyTabView::keyPressEvent(event);
}

// ---- Detail pane ------------------------------------------------------------------------------

void KeyTab::select_detail_row(std::optional<int> row) {
    // Text typed for the previous row is staged while detail_row_ still points to it. After the
    // assignment below it would belong to the wrong row.
    if (row != detail_row_ && restore_text_ && detail_row_ &&
        kit::to_utf8(detail_editor_->text()) != restore_text_->second) {
        apply_detail_editor();
    }
    auto bytes = row ? model_->detail_bytes_of(*row) : std::nullopt;
    if (!bytes) {
        detail_row_.reset();
        detail_bytes_.reset();
        restore_text_.reset();
        render();
        return;
    }
    detail_row_ = row;
    // A newly chosen row gets the mode that suits its bytes, while reopen_detail() keeps the mode
    // the user is in.
    detail_mode_ = initial_view_mode(*bytes);
    detail_bytes_ = std::move(bytes);
    auto text = value_view_text(*detail_bytes_, detail_mode_);
    restore_text_ = {*row, text};
    detail_editor_->set_text(q(text));
    render();
}

// Reads the shown row's bytes again after staging or discarding. If the row no longer has any, the
// pane is emptied.
void KeyTab::reopen_detail() {
    if (!detail_row_) return;
    auto bytes = model_->detail_bytes_of(*detail_row_);
    if (!bytes) {
        detail_row_.reset();
        detail_bytes_.reset();
        restore_text_.reset();
        render();
        return;
    }
    detail_bytes_ = std::move(bytes);
    auto text = value_view_text(*detail_bytes_, detail_mode_);
    restore_text_ = {*detail_row_, text};
    detail_editor_->set_text(q(text));
    render();
}

void KeyTab::set_detail_mode(ValueViewMode mode) {
    // Staging first brings typed text into detail_bytes_ by way of reopen_detail(), so the new
    // mode shows the edited value.
    apply_detail_editor();
    detail_mode_ = mode;
    if (detail_bytes_ && detail_row_) {
        auto text = value_view_text(*detail_bytes_, mode);
        restore_text_ = {*detail_row_, text};
        detail_editor_->set_text(q(text));
    }
    render();
}

void KeyTab::apply_detail_editor() {
    // An editable detail has a row and a collection kind.
    if (!detail_may_edit() || !restore_text_ || !detail_row_) return;
    const int row = *detail_row_;
    // The text in the pane must belong to the chosen row, or it would be staged for another one.
    if (restore_text_->first != row) return;
    const auto text = kit::to_utf8(detail_editor_->text());
    // The comparison is with the text shown, not with the bytes: a view mode can spell the bytes
    // differently, and an untouched pane must not stage that spelling as a change.
    if (text == restore_text_->second) return;
    const auto kind = collection_kind();
    if (!kind) return;
    if (auto message = commit_cell_edit(row, static_cast<int>(value_column(*kind)), text)) {
        notify(kit::ToastKind::Warning, q(*message));
    }
}

// ---- Commit -----------------------------------------------------------------------------------

void KeyTab::commit() {
    apply_open_editors();
    if (model_->staged().empty() || model_->committing()) return;
    if (auto refusal = model_->commit_refusal())
        return notify(kit::ToastKind::Warning, kit::tr(*refusal));
    auto plan = model_->commit_plan();
    // Title and commands are copied out before the call below, because the same call moves the
    // plan into its callback and the order in which arguments are evaluated is not fixed.
    const auto title = q(plan.title);
    const auto commands = plan.commands;
    QPointer<KeyTab> self(this);
    open_commit_dialog(window(), title, commands, [self, plan = std::move(plan)]() {
        if (self) self->run_commit(plan);
    });
}

void KeyTab::run_commit(KeyModel::CommitPlan plan) {
    if (model_->run_commit(std::move(plan),
                           [this](KeyModel::CommitResult result) { on_commit_result(result); }))
        render();
}

void KeyTab::on_commit_result(KeyModel::CommitResult result) {
    switch (result.kind) {
        case KeyModel::CommitResult::Kind::Committed:
            close_cell_editor();
            sync_grid_rows();
            // The key is read again, since the committed changes can alter its length, order and
            // details as well as the edited cells.
            load_details();
            notify(kit::ToastKind::Success,
                   kit::tr("redis.key_tab.redis_changes_committed_notify"));
            raise({tabs::KeyTabEvent::KeyChanged{key()}});
            return;
        case KeyModel::CommitResult::Kind::PartlyRan:
            // What ran left the staging; the key is read again, so what is left is what did not.
            raise({tabs::KeyTabEvent::EditsChanged{}});
            sync_grid_rows();
            load_details();
            raise({tabs::KeyTabEvent::KeyChanged{key()}});
            return;
        case KeyModel::CommitResult::Kind::Failed:
            // Nothing is loaded after a failure; the rows are rebuilt from the staging as it now
            // stands and the error is drawn.
            sync_grid_rows();
            render();
            return;
    }
}

// ---- Rename, expiry, deletion -----------------------------------------------------------------

void KeyTab::start_action(key_browser::KeyAction action) {
    pending_action_ = action;
    // Renaming needs just the name and can start before the details are in. The expiry edit needs
    // them, so without details the action stays in pending_action_.
    if (action == key_browser::KeyAction::Rename) {
        pending_action_.reset();
        QTimer::singleShot(0, this, [this] { start_rename(); });
    } else if (model_->details()) {
        pending_action_.reset();
        QTimer::singleShot(0, this, [this] { start_ttl_edit(); });
    }
}

void KeyTab::start_rename() {
    if (auto refusal = model_->key_op_refusal())
        return notify(kit::ToastKind::Warning, kit::tr(*refusal));
    // A name of UTF-8 text is edited raw, so that a tab or line break in it is not turned into
    // its escaped spelling; other names cannot be typed and are not renamed here.
    if (!valid_utf8(key())) {
        return notify(kit::ToastKind::Warning,
                      kit::tr("redis.key_tab.non_utf8_rename_unsupported"));
    }
    name_input_->setText(q(key()));
    // An input that cannot hold the name exactly (a line break in it) would rename the key to
    // something else on Enter: such names are refused like the non-UTF-8 ones.
    if (kit::to_utf8(name_input_->text()) != key()) {
        return notify(kit::ToastKind::Warning,
                      kit::tr("redis.key_tab.non_utf8_rename_unsupported"));
    }
    renaming_ = true;
    render();
    // Focus and selection wait for the next turn of the event loop, after the box has been
    // rendered as open.
    QTimer::singleShot(0, this, [this] {
        name_input_->setFocus();
        name_input_->selectAll();
    });
}

void KeyTab::rename_entered() {
    const auto warn = [this](const char* text_key) {
        kit::notify_window_deferred(
            window(), kit::make_notification(kit::ToastKind::Warning, kit::tr(text_key)));
    };
    // The conditions are checked again on Enter, as the tab may have become read-only while the
    // box was open.
    if (!renaming_ || model_->read_only() || !valid_utf8(key())) {
        renaming_ = false;
        render();
        return;
    }
    const auto text = kit::to_utf8(name_input_->text());
    if (text == key()) {
        renaming_ = false;
        render();
        return;
    }
    // A second Enter during a running rename must not send another one.
    if (rename_running_) return;
    if (auto refusal = model_->rename_refusal(text)) return warn(refusal->c_str());
    rename_running_ = true;
    render();
    // Where the focus went when the box was disabled: still there at a refusal, the user has not
    // moved it since.
    const QPointer<QWidget> parked = window()->focusWidget();
    // The old name is copied now, so the event below reports the right pair whatever key() gives
    // by then.
    const auto from = key();
    model_->rename(text, [this, from, text, parked](KvResult<void> result) {
        rename_running_ = false;
        if (!result) {
            notify(kit::ToastKind::Error,
                   q(lib::i18n::translate("redis.key_tab.rename_key_failed",
                                          {{"err", result.error().display()}})));
            render();
            // The box is open again for the correction. The window's own focus is compared, so
            // a user who went to another window finds the box focused on their return.
            if (renaming_ && isVisible() && window()->focusWidget() == parked.data())
                name_input_->setFocus();
            return;
        }
        // The box closes on success alone; after a refusal or an error renaming_ stays true and
        // the typed name can be corrected.
        renaming_ = false;
        load_details();
        notify(kit::ToastKind::Success, kit::tr("redis.key_tab.redis_key_renamed_notify"));
        raise({tabs::KeyTabEvent::KeyRenamed{from, text}});
    });
}

void KeyTab::start_ttl_edit() {
    if (auto refusal = model_->key_op_refusal("redis.key_tab.commit_before_set_ttl"))
        return notify(kit::ToastKind::Warning, kit::tr(*refusal));
    ttl_input_->setText(model_->ttl_input_text());
    editing_ttl_ = true;
    render();
    QTimer::singleShot(0, this, [this] {
        ttl_input_->setFocus();
        ttl_input_->selectAll();
    });
}

void KeyTab::ttl_entered() {
    if (!editing_ttl_) return;
    // The current time goes to the parser along with the text, in milliseconds since the epoch.
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto parsed = edits::parse_ttl_seconds(kit::to_utf8(ttl_input_->text()), now_ms);
    if (auto* refusal = std::get_if<std::string>(&parsed)) {
        // This refusal closes the box and shows its warning deferred; any other leaves the box
        // open for another try.
        if (*refusal == "redis.key_tab.ttl_value_too_large") {
            editing_ttl_ = false;
            kit::notify_window_deferred(
                window(), kit::make_notification(kit::ToastKind::Warning, kit::tr(*refusal)));
            render();
            return;
        }
        notify(kit::ToastKind::Warning, kit::tr(*refusal));
        return;
    }
    // Cleared before the command is sent, so another signal from the same input returns at the
    // first test and does not set the expiry twice.
    editing_ttl_ = false;
    render();
    const auto ms = std::get<edits::TtlInput>(parsed).milliseconds;
    model_->run_key_op(edit::Expire{key(), ms}, [this](KvResult<void> result) {
        if (!result) {
            notify(kit::ToastKind::Error,
                   q(lib::i18n::translate("redis.key_tab.set_ttl_failed",
                                          {{"err", result.error().display()}})));
            return;
        }
        load_details();
        notify(kit::ToastKind::Success, kit::tr("redis.key_tab.ttl_set_successfully"));
        raise({tabs::KeyTabEvent::KeyChanged{key()}});
    });
}

void KeyTab::delete_key() {
    if (auto refusal = model_->key_op_refusal("redis.key_tab.commit_before_delete_key"))
        return notify(kit::ToastKind::Warning, kit::tr(*refusal));
    QPointer<KeyTab> self(this);
    open_delete_dialog(window(), key(), [self] {
        if (!self) return;
        // The name is copied so that the command and the event name the same key. The tab is
        // checked twice, once when the dialog is confirmed and once when the answer arrives.
        const auto key = self->key();
        self->model_->run_key_op(edit::Delete{key}, [self, key](KvResult<void> result) {
            if (!self) return;
            if (!result) {
                self->notify(kit::ToastKind::Error,
                             q(lib::i18n::translate("redis.key_tab.delete_key_failed",
                                                    {{"err", result.error().display()}})));
                return;
            }
            self->raise({tabs::KeyTabEvent::KeyDeleted{key}});
        });
    });
}

void KeyTab::copy_key_name() {
    // The name is copied in its escaped spelling, so bytes that are not text can still be put on
    // the clipboard.
    kit::copy_with_notice_in_window(q(db::redis::escape_bytes(key())),
                                    kit::tr("redis.key_browser.key_name_noun"), window());
}

void KeyTab::set_read_only(bool read_only) {
    if (model_->read_only() == read_only) return;
    model_->set_read_only(read_only);
    render();
}

void KeyTab::open_stream_entry_dialog(std::optional<std::size_t> index) {
    std::optional<PendingNewRow::Stream> prefill;
    if (index && *index < model_->staged().new_rows().size()) {
        if (const auto* s =
                std::get_if<PendingNewRow::Stream>(&model_->staged().new_rows()[*index].value))
            prefill = *s;
    }
    // An index that does not lead to a staged stream entry is dropped, so the dialog starts empty
    // and its entry is added instead of put in another row's place.
    if (!prefill) index.reset();
    QPointer<KeyTab> self(this);
    key_tab::open_stream_entry_dialog(window(), prefill,
                                      [self, index](PendingNewRow::Stream entry) {
                                          if (self) self->stage_new_row({std::move(entry)}, index);
                                      });
}

}  // namespace velmo::ui::redis::key_tab
