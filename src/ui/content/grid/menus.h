#pragma once

// The row and cell context menus as models: which entries appear, in which order and groups, with
// which labels and which code each sends. Built fresh from the grid state at every right click;
// the Qt side only turns a model into a popup menu.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"

namespace velmo::ui::content::grid::menus {

struct RowEntry {
    enum class Kind { Action, Separator, CopyAs } kind = Kind::Action;
    RowMenuCommand command = RowMenuCommand::Copy;
    CopyFormat format = CopyFormat::Tsv;
    std::string label;
    std::string icon;  // icon asset name, empty for none
    bool danger = false;
    std::vector<std::vector<RowEntry>> groups;  // the Copy As list
};

struct RangeCopyTarget {
    bool in_list = false;
};

struct RowMenu {
    std::vector<RowEntry> entries;
    std::size_t row = 0;
    bool several = false;
    std::size_t selected = 0;
    std::optional<RangeCopyTarget> range_copy;
};

struct CellEntry {
    enum class Kind { Action, Separator, Filter } kind = Kind::Action;
    CellActionCode code = 0;
    std::string label;
    std::string icon;
    std::vector<std::pair<CellActionCode, std::string>> filters;  // operator code and label
};

struct CellMenu {
    std::vector<CellEntry> entries;
    std::size_t selected_cells = 0;
    int value_kind = 0;  // 0 none or NULL, 1 text, 2 bytes, 3 other
    std::optional<RangeCopyTarget> range_copy;
};

std::optional<RangeCopyTarget> range_copy_target(const GridState& state);
std::optional<RowMenu> row_menu_model(const GridState& state, std::size_t row,
                                      bool with_range_copy);
std::optional<CellMenu> cell_menu_model(const GridState& state, std::size_t row,
                                        std::size_t column);
bool can_delete_field(const GridState& state, std::size_t row, std::size_t column);
std::string row_menu_label(RowMenuCommand command, CopyFormat format, bool several, std::size_t n);
// The label of a filter item: "= value", "≠ value", "Contains value", "IS NULL", "IS NOT NULL".
std::string filter_item_label(CellActionCode op, const CellValue* value);

}  // namespace velmo::ui::content::grid::menus
