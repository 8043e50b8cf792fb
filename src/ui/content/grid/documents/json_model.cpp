/*
 * Keeps at most one document open for editing and turns its text into staged cells. `open_row`
 * first applies the document already open, and `apply_document_edit` diffs the text against the
 * row as the grid shows it now, asks the edit guard, then stages the difference. State is updated
 * before the callbacks run, so listeners read the new state.
 */
#include "ui/content/grid/documents/json_model.h"

#include "db/mongo/tree/document_edit.h"
#include "lib/i18n.h"
#include "ui/content/grid/documents/tree_nodes.h"

namespace velmo::ui::content::grid::documents {

using lib::i18n::t;

namespace {

// The text parses and changes no field of its row: applying it stages nothing.
bool changes_nothing(const std::expected<db::mongo::tree::DocumentChanges, std::string>& changes) {
    // Text that does not parse is not "nothing": a failed diff gives false, so callers treat it as
    // work that could be lost.
    return changes && changes->columns.empty() && changes->new_fields.empty();
}

}  // namespace

JsonModel::JsonModel(DocumentHost& host) : host_(host) {}

void JsonModel::changed() const {
    if (on_changed) on_changed();
}

std::string JsonModel::document_text(std::size_t row) const {
    return row_document_text(host_.grid(), row);
}

std::optional<std::size_t> JsonModel::current_row() const {
    const auto& rows = host_.grid().selected_rows;
    if (rows.size() != 1) return std::nullopt;
    return *rows.begin();
}

void JsonModel::open_row(std::size_t row, bool for_editing) {
    if (row >= document_count()) return;
    if (!for_editing) {
        host_.select_row(row);
        if (on_focus_list) on_focus_list();
        changed();
        return;
    }
    // Opening the document that is already open must stop here, or `on_begin_editor` would
    // overwrite the text being typed.
    if (edit_ && edit_->row == row) return;
    if (!host_.may_edit(true)) return;
    if (host_.grid().is_deleted_row(row)) {
        host_.notify(kit::ToastKind::Warning, t("table.msg.row_deleted_restore"));
        return;
    }
    if (edit_) {
        // Without the editor's text there is nothing to apply: the open document stays.
        const auto applied =
            read_editor ? apply_document_edit(read_editor()) : DocumentApply::Invalid;
        if (applied == DocumentApply::Invalid)
            host_.notify(kit::ToastKind::Warning, t("table.json.fix_errors_first"));
        // Held and Refused need no notice of their own: the guard was asked to explain inside
        // `apply_document_edit`.
        if (applied != DocumentApply::Applied) return;
    }
    // Read after the previous document was applied, so the text is built from the grid with those
    // changes staged.
    const std::string text = document_text(row);
    edit_ = DocumentEdit{row, std::nullopt};
    host_.select_row(row);
    changed();
    if (on_begin_editor) on_begin_editor(text);
}

DocumentApply JsonModel::apply_document_edit(std::string_view editor_text) {
    if (!edit_) return DocumentApply::Applied;
    // Copied because `edit_` is reset before the row is used for staging.
    const std::size_t row = edit_->row;
    const GridState& grid = host_.grid();
    const auto cells = row_cells(grid, row);
    auto changes = db::mongo::tree::diff_document_text(grid.columns(), cells, editor_text);
    // A document left as it was loses nothing when it closes, whether edits may be staged now
    // or not.
    const bool unchanged = changes_nothing(changes);
    // The guard explains itself only when there is something to lose. With editing refused, an
    // unchanged document closes as Applied, while changed or unparsable text stays open without an
    // error on the card.
    if (!host_.may_edit(!unchanged)) {
        if (!unchanged) return host_.edits_held() ? DocumentApply::Held : DocumentApply::Refused;
        edit_.reset();
        changed();
        return DocumentApply::Applied;
    }
    if (!changes) {
        edit_->error = changes.error();
        changed();
        return DocumentApply::Invalid;
    }
    // Closed before staging, so whatever reacts to the new columns or cells finds no document
    // open.
    edit_.reset();
    auto staged = std::move(changes->columns);
    // Staged cells name their column by index, so each new field needs its column before the one
    // `stage_cells` call for the row.
    for (auto& [name, cell] : changes->new_fields)
        staged.emplace_back(host_.add_column(name), std::move(cell));
    host_.stage_cells(row, std::move(staged));
    changed();
    return DocumentApply::Applied;
}

bool JsonModel::document_changed(std::string_view editor_text) const {
    if (!edit_) return false;
    const GridState& grid = host_.grid();
    return !changes_nothing(db::mongo::tree::diff_document_text(
        grid.columns(), row_cells(grid, edit_->row), editor_text));
}

void JsonModel::drop_document_edit() {
    if (!edit_) return;
    edit_.reset();
    changed();
}

void JsonModel::reset() {
    drop_document_edit();
}

bool JsonModel::handle_key(JsonKey key) {
    if (key == JsonKey::Escape) {
        if (!edit_) return false;
        // The typed text is dropped, not applied.
        edit_.reset();
        if (on_focus_list) on_focus_list();
        changed();
        return true;
    }
    if (edit_) return false;
    const std::size_t count = document_count();
    if (count == 0) return false;
    const auto current = current_row();
    std::size_t next = 0;
    if (key == JsonKey::Down) {
        next = current ? *current + 1 : 0;
    } else {
        // With 5 rows and no single selected row, Down starts at 0 and Up at 4. Up on row 0 stays
        // there; Down on row 4 gives 5, which the clamp below brings back to 4.
        next = current ? (*current == 0 ? 0 : *current - 1) : count - 1;
    }
    next = std::min(next, count - 1);
    host_.select_row(next);
    changed();
    if (on_reveal_row) on_reveal_row(next);
    return true;
}

}  // namespace velmo::ui::content::grid::documents
