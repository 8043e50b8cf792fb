/*
 * Runs the edit of one structure cell at a time, from opening through suggestions to commit or
 * cancel. The open cell is held here and mirrored in the grid state, which also receives the
 * suggestion list and its highlight. Texts are read from and written to the draft through the view
 * interface. An edit is applied to the sub-tab current at commit time, so an open edit must be
 * ended before the sub-tab changes.
 */
#include "ui/content/grid/structure_edit.h"

#include <algorithm>

#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "transfer/display.h"

namespace velmo::ui::content::grid::structure_cells {

using lib::i18n::t;

StructureCellEditing::StructureCellEditing(GridState& grid, StructureDraftAccess& view)
    : grid_(grid), view_(view) {}

std::optional<SuggestionKind> StructureCellEditing::edited_kind() const {
    // The other sub-tabs use the same column numbers for other things, so they must not get these
    // lists.
    if (!edited_ || sub_tab != SubTab::Columns) return std::nullopt;
    switch (edited_->second) {
        case kTypeColumn:
            return SuggestionKind::TypeNames;
        case kDefaultColumn:
            return SuggestionKind::DefaultValues;
        case kExtraColumn:
            return SuggestionKind::ExtraAttributes;
        default:
            return std::nullopt;
    }
}

void StructureCellEditing::set_suggestions(std::vector<std::string> list,
                                           std::optional<std::size_t> highlight) {
    grid_.suggestions = std::move(list);
    // An empty list never carries a highlight, so the highlight cannot point at a missing entry.
    grid_.suggestion_highlight = grid_.suggestions.empty() ? std::nullopt : highlight;
}

void StructureCellEditing::begin_cell_edit(std::size_t row, std::size_t column) {
    if (!view_.loaded() || view_.executing() || sub_tab == SubTab::Triggers) return;
    if (view_.read_only()) {
        view_.warn(t("query.structure.readonly_cannot_modify_structure"));
        return;
    }
    // An edit still open elsewhere is applied before this cell is checked or read, so it is kept
    // even if the new cell is refused, and the text read below already reflects it.
    commit_cell_edit();
    if (view_.row_marked_deleted(sub_tab, row)) {
        view_.warn(t("query.structure.row_marked_deleted_restore"));
        return;
    }
    auto text = view_.cell_text(sub_tab, row, column);
    if (!text) {
        view_.warn(text.error());
        return;
    }
    // A YES/NO cell changes at once and never becomes the open edit, so there is no editor to
    // commit later.
    if (column == kToggleColumn && (sub_tab == SubTab::Columns || sub_tab == SubTab::Indexes)) {
        view_.apply_cell_value(sub_tab, row, column, toggled_yes_no(*text));
        return;
    }
    edited_ = std::pair{row, column};
    starting_text_ = *text;
    editor_text_ = *text;
    view_.open_editor(*text);
    grid_.editing = edited_;
    // Needs the open cell set above, as the kind of suggestions follows from it. For a cell
    // without suggestions it returns without a redraw, hence the one below.
    show_all_suggestions(*text);
    view_.redraw();
}

void StructureCellEditing::on_dropdown_click(std::size_t row, std::size_t column) {
    if (grid_.editing != std::optional(std::pair{row, column})) {
        begin_cell_edit(row, column);
        return;
    }
    const auto kind = edited_kind();
    if (!kind) return;
    const auto options = suggestion_options(*kind);
    // Filtering never adds options, so an equal count means the full list is showing and the click
    // hides it. A narrowed or hidden list is opened in full instead.
    if (!grid_.suggestions.empty() && grid_.suggestions.size() == options.size()) {
        set_suggestions({}, std::nullopt);
        view_.redraw();
        return;
    }
    show_all_suggestions(editor_text_);
}

std::vector<std::string> StructureCellEditing::suggestion_options(SuggestionKind kind) const {
    const db::driver::SqlDialect dialect = view_.dialect();
    if (kind == SuggestionKind::DefaultValues && edited_) {
        std::string type;
        if (view_.loaded()) {
            // Defaults depend on the type in the same row of the draft. If that cannot be read,
            // the type stays empty, counts as unknown and leaves at most NULL.
            if (auto text = view_.cell_text(SubTab::Columns, edited_->first, kTypeColumn))
                type = *text;
        }
        return default_suggestions_for_type(dialect, type);
    }
    return suggestions(kind, dialect);
}

void StructureCellEditing::update_suggestions_for_text(const std::string& text) {
    const auto kind = edited_kind();
    if (!kind) return;
    auto filtered = filter_suggestions(suggestion_options(*kind), text);
    // Returning early for an unchanged list keeps the current highlight, which the call below
    // would move back to the first entry.
    if (filtered == grid_.suggestions) return;
    set_suggestions(std::move(filtered), 0);
}

void StructureCellEditing::show_all_suggestions(const std::string& text) {
    const auto kind = edited_kind();
    if (!kind) return;
    auto options = suggestion_options(*kind);
    std::optional<std::size_t> highlight;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // Highlights the option equal to the whole text, ignoring ASCII case: "INT" selects "int".
        // Without such an option nothing is highlighted.
        if (lib::ascii_iequal(options[i], text)) {
            highlight = i;
            break;
        }
    }
    set_suggestions(std::move(options), highlight);
    view_.redraw();
}

void StructureCellEditing::pick_suggestion(std::size_t index, bool commit) {
    // The index refers to the list as it is now, which may have shrunk or closed since the choice
    // was made.
    if (index >= grid_.suggestions.size()) return;
    // Copied before the list is cleared below. Without `commit` the editor stays open with the
    // picked text.
    editor_text_ = grid_.suggestions[index];
    view_.open_editor(editor_text_);
    set_suggestions({}, std::nullopt);
    if (commit) {
        commit_cell_edit();
        view_.focus_grid();
    }
    view_.redraw();
}

void StructureCellEditing::on_text_changed(const std::string& text) {
    editor_text_ = text;
    update_suggestions_for_text(text);
    if (edited_) view_.scroll_to_row(edited_->first);
    view_.redraw();
}

void StructureCellEditing::on_enter() {
    commit_cell_edit();
    view_.focus_grid();
}

void StructureCellEditing::on_focus_lost() {
    commit_cell_edit();
}

bool StructureCellEditing::commit_cell_edit() {
    if (!edited_) return false;
    // Copied first, as ending the edit forgets the cell. Ending before applying also means that a
    // lost focus during the apply finds no open edit and does not apply it twice.
    const auto cell = *edited_;
    const std::string text = editor_text_;
    end_cell_edit();
    // The starting text is compared after the edit has ended, so end_cell_edit must leave it
    // untouched.
    if (text == starting_text_ || !view_.loaded()) return true;
    if (view_.read_only()) {
        view_.warn(t("query.structure.readonly_cannot_modify_structure"));
        return true;
    }
    view_.apply_cell_value(sub_tab, cell.first, cell.second, text);
    return true;
}

bool StructureCellEditing::end_cell_edit() {
    if (!edited_) return false;
    edited_.reset();
    set_suggestions({}, std::nullopt);
    grid_.editing.reset();
    view_.redraw();
    return true;
}

}  // namespace velmo::ui::content::grid::structure_cells
