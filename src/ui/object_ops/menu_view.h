#pragma once

// Draws the entries of menu_entries.h into a menu: icons, disabled states, danger labels, and
// separators that never lead a menu or come twice.

#include <QMenu>
#include <functional>
#include <vector>

#include "ui/object_ops/menu_entries.h"

namespace velmo::ui::object_ops {

void fill_menu(QMenu* menu, const std::vector<MenuEntry>& entries,
               const std::function<void(const MenuEntry&)>& on_trigger);

}  // namespace velmo::ui::object_ops
