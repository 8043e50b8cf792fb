#include "ui/content/grid/documents/view_switch.h"

#include "lib/i18n.h"

namespace velmo::ui::content::grid::documents {

bool view_allowed(ViewMode mode, std::optional<db::driver::SqlDialect> dialect) {
    const bool mongo = dialect && *dialect == db::driver::kDialectNone;
    switch (mode) {
        case ViewMode::Data:
            return true;
        case ViewMode::Structure:
            return !mongo;
        case ViewMode::Json:
        case ViewMode::Tree:
        case ViewMode::Indexes:
        case ViewMode::Validation:
            return mongo;
    }
    return false;
}

bool switch_view_mode(ViewMode& mode, ViewMode wanted,
                      std::optional<db::driver::SqlDialect> dialect, JsonModel& json,
                      TreeModel& tree, const ViewSwitchSteps& steps) {
    if (mode == wanted || !view_allowed(wanted, dialect)) return false;
    if (steps.close_cell_editor) steps.close_cell_editor();
    if (json.document_edit()) {
        // Without the editor's text nothing can be applied; the document is dropped like a bad one.
        const auto applied = steps.json_editor_text
                                 ? json.apply_document_edit(steps.json_editor_text())
                                 : DocumentApply::Invalid;
        // One held back until the rows are shown or the commit ends stays open, the guard having
        // said why; a lasting refusal would keep the user in this view, so it goes with its reason.
        if (applied == DocumentApply::Held) return false;
        if (applied != DocumentApply::Applied) {
            json.drop_document_edit();
            json.host().notify(
                kit::ToastKind::Info,
                lib::i18n::t(applied == DocumentApply::Invalid ? "table.json.errors_discarded"
                                                               : "table.json.refused_discarded"));
        }
    }
    tree.cancel_edits();
    mode = wanted;
    if (wanted == ViewMode::Structure && steps.load_structure) steps.load_structure();
    if ((wanted == ViewMode::Indexes || wanted == ViewMode::Validation) &&
        steps.open_collection_panel)
        steps.open_collection_panel(wanted);
    if (const auto row = json.current_row()) {
        if ((wanted == ViewMode::Json || wanted == ViewMode::Tree) && steps.reveal_document)
            steps.reveal_document(*row);
        if (wanted == ViewMode::Data && steps.scroll_grid_to) steps.scroll_grid_to(*row);
    }
    if (steps.redraw) steps.redraw();
    return true;
}

}  // namespace velmo::ui::content::grid::documents
