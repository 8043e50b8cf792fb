/*
 * Passes what the document views ask for on to a data grid and its editor. Reads come from the
 * grid's state, staged values go through the editor, and optional callbacks answer the edit guard
 * and show the notices.
 */
#include "ui/content/grid/documents/editor_host.h"

#include "ui/content/grid/documents/tree_nodes.h"

namespace velmo::ui::content::grid::documents {

EditorDocumentHost::EditorDocumentHost(DataGrid& grid, editing::GridEditor& editor)
    : grid_(grid), editor_(editor) {}

const GridState& EditorDocumentHost::grid() const {
    return grid_.state();
}

bool EditorDocumentHost::may_edit(bool explain) {
    if (guard) return guard(explain);
    // `explain` has no effect here: without a guard the refusal is silent.
    return grid_.state().rows_editable && !editor_.committing();
}

bool EditorDocumentHost::edits_held() const {
    // An unset callback counts as no, so a refusal then reads as lasting.
    return held && held();
}

void EditorDocumentHost::stage_cell(std::size_t row, std::size_t column, CellValue value) {
    editor_.stage_cells(row, {{column, std::move(value)}});
}

void EditorDocumentHost::stage_cells(std::size_t row,
                                     std::vector<std::pair<std::size_t, CellValue>> cells) {
    editor_.stage_cells(row, cells);
}

std::size_t EditorDocumentHost::add_column(const std::string& name) {
    return grid_.append_column(name, absent_cell());
}

void EditorDocumentHost::select_row(std::size_t row) {
    GridState& s = grid_.state();
    s.clear_selection();
    s.selected_rows = {row};
    s.row_anchor = row;
    // The selection was written straight into the grid's state, so the repaint is requested here.
    grid_.repaint_cells();
}

void EditorDocumentHost::notify(kit::ToastKind kind, const std::string& text) {
    if (notice) notice(kind, text);
}

}  // namespace velmo::ui::content::grid::documents
