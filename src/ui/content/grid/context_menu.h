#pragma once

// Turns the row and cell menu models into popup menus. Every item only calls the state's
// callbacks with its code and cell.

#include <QMenu>
#include <string>
#include <string_view>

#include "ui/content/grid/menus.h"

namespace velmo::ui::content::grid {

// The icon file of a menu entry's icon name ("undo-2" is "icons/undo-2.svg"); none for none.
std::string menu_icon_path(std::string_view name);

// Appends the row entries; with `submenu` clear the Copy As groups are placed inline.
void append_row_entries(QMenu* menu, const GridState& state, const menus::RowMenu& model,
                        bool submenu = true);
// Appends the cell entries and a closing separator.
void append_cell_entries(QMenu* menu, const GridState& state, const menus::CellMenu& model,
                         std::size_t row, std::size_t column);
// "Copy", "Copy with Column Names" and, when offered, "Copy as IN List".
void append_range_copy_entries(QMenu* menu, const GridState& state,
                               const menus::RangeCopyTarget& target);
// The menu of a right click on a cell: cell entries, then the row's entries.
void fill_cell_context_menu(QMenu* menu, const GridState& state, std::size_t row,
                            std::size_t column);
// The menu of a right click on a row number: row entries and the range copies.
void fill_row_context_menu(QMenu* menu, const GridState& state, std::size_t row);

}  // namespace velmo::ui::content::grid
