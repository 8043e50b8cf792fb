#pragma once

// Which view a table tab shows its rows in, and what a switch does to open edits: refused views
// change nothing; the in-grid editor closes unapplied, an open JSON document is applied (dropped
// with a notice when it does not apply), the tree's edits close, and the selected row is brought
// into view in the new view.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/driver/sql_dialect.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/documents/tree_model.h"

namespace velmo::ui::content::grid::documents {

enum class ViewMode : std::uint8_t {
    Data = 0,
    Json = 1,
    Tree = 2,
    Indexes = 3,
    Validation = 4,
    Structure = 5
};

// JSON, Tree, Indexes and Validation only for a MongoDB collection, Structure never for one; Data
// always. Before the driver is known (`dialect` none) only Data and Structure.
bool view_allowed(ViewMode mode, std::optional<db::driver::SqlDialect> dialect);

// What the hosting tab does during a switch (each may be left empty).
struct ViewSwitchSteps {
    std::function<void()> close_cell_editor;  // without applying its text
    std::function<std::string()> json_editor_text;
    std::function<void()> load_structure;
    std::function<void(ViewMode)> open_collection_panel;  // Indexes or Validation
    std::function<void(std::size_t row)> scroll_grid_to;
    std::function<void(std::size_t row)> reveal_document;
    std::function<void()> redraw;
};

// Switches `mode` to `wanted`; false (nothing changed) when it is shown already or refused, also
// while an open document is held back until the rows are shown or a commit ends.
bool switch_view_mode(ViewMode& mode, ViewMode wanted,
                      std::optional<db::driver::SqlDialect> dialect, JsonModel& json,
                      TreeModel& tree, const ViewSwitchSteps& steps);

}  // namespace velmo::ui::content::grid::documents
