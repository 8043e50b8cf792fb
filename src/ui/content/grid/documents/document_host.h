#pragma once

// What the document views (tree and JSON) need from the tab that hosts them: the grid whose rows
// are the documents, the edit guard, and the staging of cells. The views keep no data of their
// own: they read the grid's rows with its staged changes and stage every change as a cell edit.
//
//   class TabHost : public documents::DocumentHost { ... };  // over the tab's grid and editor
//   auto* tree = new documents::DocumentTreeView(&host, parent);

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "ui/content/grid/grid_state.h"
#include "ui/kit/toast_kind.h"

namespace velmo::ui::content::grid::documents {

class DocumentHost {
  public:
    virtual ~DocumentHost() = default;

    // The grid: its columns, loaded rows, staged edits (`pending`) and selection.
    virtual const GridState& grid() const = 0;
    // Whether the rows may be edited now (connection writable, rows locatable, no commit
    // running). With `explain`, a refusal shows its reason to the user.
    virtual bool may_edit(bool explain) = 0;
    // Whether a refusal of `may_edit` passes by itself: rows loading, a commit running.
    virtual bool edits_held() const { return false; }
    // Stages a cell's new value (grid row: loaded rows first, then inserted rows).
    virtual void stage_cell(std::size_t row, std::size_t column, CellValue value) = 0;
    // Several cells of one row as one change (a whole document applied); one by one unless the
    // host can do better.
    virtual void stage_cells(std::size_t row,
                             std::vector<std::pair<std::size_t, CellValue>> cells) {
        for (auto& [column, value] : cells) stage_cell(row, column, std::move(value));
    }
    // Appends a column of that name (the absent marker in every loaded row, unset in inserted
    // rows) and returns its index.
    virtual std::size_t add_column(const std::string& name) = 0;
    // Makes the row the grid's one selected row.
    virtual void select_row(std::size_t row) = 0;
    virtual void notify(kit::ToastKind kind, const std::string& text) = 0;
};

}  // namespace velmo::ui::content::grid::documents
