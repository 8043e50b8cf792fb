// The table tab's edits: the edit target and checks, the commit gate, the row commands, the
// details panel's hand-offs, and the export of what the tab shows.

#include <algorithm>

#include "lib/ascii_case.h"
#include "ui/content/editing/assigned_columns.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/editing/read_only_reason.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/selection.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/export_request.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::table_tab {

grid::WriteCheck TableTab::write_check() const {
    return grid::engine_write_check(driver_);
}

grid::CopyTable TableTab::copy_table(std::string table) const {
    grid::CopyTable copy{driver_schema(), std::move(table), write_check()};
    copy.statement_limit = grid::engine_statement_limit(driver_);
    return copy;
}

bool TableTab::read_only_connection() const {
    if (!protection_) return false;
    const auto level = protection_();
    return level && *level == storage::WriteProtection::ReadOnly;
}

void TableTab::set_write_protection_source(ProtectionSource source) {
    protection_ = std::move(source);
    bottom_->set_read_only(read_only_connection());
    if (model_.structure_state() == StructureState::Loaded) set_edit_target();
}

void TableTab::set_edit_target() {
    bottom_->set_read_only(read_only_connection());
    // The edits stay offered on a read-only connection and on a table without key columns: the
    // edit check refuses each one and says why.
    const auto dialect = driver_->dialect();
    const bool clickhouse = dialect == db::driver::kDialectClickHouse;
    editing::EditTarget target{driver_, driver_schema(), model_.address().table, key_columns_, {},
                               {}};
    // The grid's columns are the table's by name (a collection's page names the fields its
    // documents hold); read-only ones still locate rows. ClickHouse's are keys and computed
    // columns that an update may not change: a new row still sets them.
    (clickhouse ? target.fixed_columns : target.read_only_columns) = read_only_columns_;
    target.generated_columns = generated_columns_;
    target.typed_numbers = dialect == db::driver::kDialectNone;
    // Copied rows run back without the columns the server computes again.
    grid::CopyTable copy = copy_table(model_.address().table);
    copy.computed_columns = generated_columns_;
    copy.identity = grid::identity_copy(*driver_, model_.columns());
    grid_->set_copy_table(std::move(copy));
    // A duplicate leaves to the server what it numbers itself, since a copy would be refused.
    target.assigned_columns = editing::server_assigned_columns(dialect, model_.columns(),
                                                               key_columns_, read_only_columns_);
    // Statements on such an engine are kept as they run: a failure part-way is not undone.
    // ClickHouse says so in its own words, with the rows each statement touches.
    if (engine_ && !clickhouse && dialect != db::driver::kDialectNone &&
        lib::ascii_lower(*engine_) != "innodb")
        target.commit_warning = lib::i18n::t("table.commit.engine_no_tx", {{"engine", *engine_}});
    editor_->set_target(std::move(target));
}

EditState TableTab::edit_state() const {
    EditState state;
    state.loading = loading_;
    state.committing = committing();
    state.structure_running = editor_->session().structure_running();
    state.has_table = !model_.address().table.empty();
    state.read_only = read_only_connection();
    state.structure_loaded = model_.structure_state() == StructureState::Loaded;
    state.dialect = driver_ ? driver_->dialect() : db::driver::kDialectSqlite;
    state.key_columns = key_columns_;
    state.engine = engine_;
    state.read_only_columns = read_only_columns_;
    state.generated_columns = generated_columns_;
    state.read_only_described = editing::read_only_described(model_.columns(), read_only_columns_);
    return state;
}

bool TableTab::refused(const std::optional<EditRefusal>& refusal) {
    if (!refusal) return false;
    if (!refusal->text_key.empty())
        notify(refusal->kind, kit::tr(refusal->text_key.c_str(),
                                      {{"engine", refusal->engine}, {"type", refusal->type}}));
    return true;
}

bool TableTab::check_edit(editing::EditStep step, std::size_t row, std::size_t column) {
    using editing::EditStep;
    const EditState state = edit_state();
    const auto& s = grid_->state();
    const bool loaded_row = row < s.loaded_rows();
    switch (step) {
        case EditStep::Begin:
            return !refused(general_refusal(state));
        case EditStep::OpenCell: {
            if (refused(general_refusal(state))) return false;
            if (loaded_row && s.is_deleted_row(row)) {
                notify(kit::ToastKind::Warning, kit::tr("table.msg.row_deleted_restore"));
                return false;
            }
            if (column >= s.column_count()) return false;
            // A new row's cells are its own: only a loaded row meets the engine's limits.
            if (!loaded_row) return true;
            const std::string& name = s.columns()[column];
            if (refused(engine_refusal(state, EngineEdit::Update, &name))) return false;
            // Elsewhere a cell that cannot be edited says why and still shows its whole value.
            refused(read_only_column_refusal(state, name));
            return true;
        }
        case EditStep::StageCell: {
            const std::string* name = column < s.column_count() ? &s.columns()[column] : nullptr;
            return !loaded_row || !refused(engine_refusal(state, EngineEdit::Update, name));
        }
        case EditStep::AddRow:
            return !refused(general_refusal(state)) &&
                   !refused(engine_refusal(state, EngineEdit::Insert));
        case EditStep::DeleteRow:
            return !refused(general_refusal(state)) &&
                   !refused(engine_refusal(state, EngineEdit::Delete));
    }
    return true;
}

// A read-only connection says so even with nothing staged; the JSON editor's document is
// staged before the count is taken.
bool TableTab::commit_check() {
    if (refuse_read_only_commit()) return false;
    using grid::documents::DocumentApply;
    const auto applied = apply_json_edit();
    // A refused one was told why by the edit guard; the document itself may be sound.
    if (applied == DocumentApply::Invalid)
        notify(kit::ToastKind::Warning, kit::tr("table.json.fix_before_commit"));
    return applied == DocumentApply::Applied;
}

bool TableTab::refuse_read_only_commit() {
    if (!read_only_connection()) return false;
    notify(kit::ToastKind::Warning, kit::tr("table.msg.read_only_data"));
    return true;
}

editing::CommitGate TableTab::commit_gate() {
    using editing::CommitGate;
    // Asked again on the confirmation's Commit: the connection may have turned read-only.
    if (refuse_read_only_commit()) return CommitGate::Refuse;
    if (model_.structure_state() != StructureState::Loaded) {
        notify(kit::ToastKind::Warning, kit::tr("table.msg.cannot_build_commit"));
        return CommitGate::Refuse;
    }
    if (!protection_) return CommitGate::Go;
    // An unknown profile or "confirm writes": the statements are shown before they run.
    const auto level = protection_();
    if (!level || *level == storage::WriteProtection::Confirm) return CommitGate::Confirm;
    return CommitGate::Go;
}

bool TableTab::edit_guard(bool explain) {
    const auto refusal = general_refusal(edit_state());
    if (!refusal) return editable();
    if (explain) refused(refusal);
    return false;
}

std::size_t TableTab::pending_count() const {
    return editing::change_count(grid_->state().pending);
}

bool TableTab::committing() const {
    return editor_->committing();
}

bool TableTab::editable() const {
    return grid_->state().rows_editable;
}

void TableTab::row_command(grid::RowMenuCommand kind) {
    const auto row = grid::selection::command_row(grid_->state(), grid_->view()->cursor_cell());
    if (kind != grid::RowMenuCommand::AddRow && !row) {
        notify(kit::ToastKind::Warning, kit::tr("table.msg.select_row"));
        return;
    }
    emit grid_->row_action_requested(kind, grid::CopyFormat::Tsv, row.value_or(0));
}

void TableTab::set_null_in_editor() {
    editor_->set_open_editor_null();
}

void TableTab::on_cell_action(std::uint8_t code, std::size_t row, std::size_t column) {
    const auto& s = grid_->state();
    if (code == static_cast<std::uint8_t>(grid::CellMenuAction::GoToReferencedRow)) {
        jump_to_reference(row, column);
        return;
    }
    if (column >= s.column_count()) return;
    const db::driver::CellValue* value = s.shown_value(row, column);
    if (value == nullptr) return;
    auto filter = filter_condition_for_value(code, s.columns()[column], *value, s.dialect,
                                             s.column_type(column));
    if (!filter) return;
    // Appended to the filter in force, then applied (asking first when edits are staged).
    auto conditions = model_.query().conditions;
    conditions.push_back(std::move(*filter));
    filter_bar_->set_rows(conditions);
    if (!filter_bar_visible_) toggle_filter_bar();
    apply_filter(conditions);
}

void TableTab::jump_to_reference(std::size_t row, std::size_t column) {
    if (auto target = referenced_rows(grid_->state(), row, column)) emit open_referenced(*target);
}

std::optional<RowDetail> TableTab::row_detail() const {
    const auto& s = grid_->state();
    std::optional<std::size_t> row;
    if (!s.selected_rows.empty()) {
        row = *s.selected_rows.begin();
    } else if (const auto cell = grid_->view()->cursor_cell()) {
        row = cell->row;
    }
    std::optional<std::unordered_map<std::string, std::string>> types;
    if (model_.structure_state() == StructureState::Loaded) {
        types.emplace();
        for (const auto& column : model_.columns()) (*types)[column.name] = column.data_type;
    }
    // The panel edits only what a commit may write: the menus stay open on a read-only connection
    // or a keyless table to say why not, the panel's inputs do not.
    const bool table_editable = !read_only_connection() &&
                                model_.structure_state() == StructureState::Loaded &&
                                !key_columns_.empty();
    return table_tab::row_detail(s, row, table_editable, types);
}

void TableTab::stage_text_from_details(std::size_t row, std::size_t column,
                                       const std::string& text) {
    const auto detail = row_detail();
    if (!detail || detail->row != row || !detail->editable || !edit_guard(true)) return;
    editor_->stage_outcome(row, column, {text, true, false});
}

void TableTab::set_cell_from_details(std::size_t row, std::size_t column,
                                     std::optional<db::driver::CellValue> value) {
    const auto detail = row_detail();
    if (!detail || detail->row != row || !detail->editable || !edit_guard(true)) return;
    if (value && value->is_null()) {
        editor_->stage_outcome(row, column, {{}, false, true});
    } else {
        editor_->restore_cell(row, column, std::move(value));
    }
}

void TableTab::revert_cell(std::size_t row, std::size_t column) {
    const auto& s = grid_->state();
    if (row >= s.loaded_rows() || column >= s.column_count()) return;
    editor_->restore_cell(row, column, std::nullopt);
}

void TableTab::open_cell_editor_for_details(std::size_t row, std::size_t column) {
    const auto detail = row_detail();
    if (!detail || detail->row != row || !detail->editable || column >= detail->fields.size())
        return;
    editor_->open_dialog(row, column);
}

void TableTab::discard() {
    editor_->discard(false);
}

void TableTab::discard_changes() {
    if (committing()) return;
    if (pending_count() == 0) {
        editor_->close_editor(false);
        return;
    }
    // Only the rows' edits: the structure's draft is the Structure view's to discard.
    editor_->drop_staged();
    notify(kit::ToastKind::Info, kit::tr("table.msg.discarded"));
}

void TableTab::commit() {
    editor_->commit();
}

void TableTab::export_table() {
    const auto& opener = export_opener();
    if (!opener) return;
    auto request = export_request(driver_, model_.address().database, model_.address().schema,
                                  model_.address().table, model_.typed_query());
    if (!request) return;
    if (documents()) {
        auto filter = mongo_filter_text(model_.query().conditions);
        if (!filter) {
            // Refused: an empty filter would export the whole collection the user filtered.
            notify(kit::ToastKind::Warning,
                   kit::tr("table_tab.export.invalid_filter", {{"error", filter.error()}}));
            return;
        }
        request->mongo_filter = std::move(*filter);
        request->connection_id = structure_.connection_id;
    }
    opener(window(), std::move(*request));
}

}  // namespace velmo::ui::content::table_tab
