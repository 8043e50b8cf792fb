#pragma once

// The document views hosted over a data grid with its editor: staging goes through the editor
// (so its pending-changes bar and counts follow, and cells it may not write are left alone), new
// fields become grid columns, and the tab answers the edit guard and shows the notices.
//
//   documents::EditorDocumentHost host(*grid_, *editor_);
//   host.guard = [this](bool explain) { return explain ? ensure_editable() : editable(); };
//   host.notice = [this](kit::ToastKind kind, const std::string& text) { notify(kind, text); };

#include <functional>
#include <string>

#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_host.h"

namespace velmo::ui::content::grid::documents {

class EditorDocumentHost : public DocumentHost {
  public:
    EditorDocumentHost(DataGrid& grid, editing::GridEditor& editor);

    // The tab's edit guard; without one, rows may be edited while the grid is editable and no
    // commit runs.
    std::function<bool(bool explain)> guard;
    // Whether the guard's refusal passes by itself; without one, none does.
    std::function<bool()> held;
    std::function<void(kit::ToastKind kind, const std::string& text)> notice;

    const GridState& grid() const override;
    bool may_edit(bool explain) override;
    bool edits_held() const override;
    void stage_cell(std::size_t row, std::size_t column, CellValue value) override;
    void stage_cells(std::size_t row,
                     std::vector<std::pair<std::size_t, CellValue>> cells) override;
    std::size_t add_column(const std::string& name) override;
    void select_row(std::size_t row) override;
    void notify(kit::ToastKind kind, const std::string& text) override;

  private:
    DataGrid& grid_;
    editing::GridEditor& editor_;
};

}  // namespace velmo::ui::content::grid::documents
