#pragma once

// The object tree's own menus without a window: what a folder row, the panel itself (the selected
// database) and the New button offer, in which order and when an entry is disabled. The rows of
// objects take theirs from object_ops; the view draws both and runs the entry's action.

#include <vector>

#include "ui/object_ops/menu_entries.h"
#include "ui/sidebar/sidebar_model.h"

namespace velmo::ui::sidebar {

// A folder's entries: one more of its kind; empty for a folder without a menu.
std::vector<object_ops::MenuEntry> folder_menu_entries(const SidebarModel& model,
                                                       FolderKind folder);
// The panel's menu: what concerns the whole selected schema (a database where schemas are
// databases); empty while the schemas are not loaded.
std::vector<object_ops::MenuEntry> database_menu_entries(const SidebarModel& model);
// The New button's menu: a template per kind the engine has, then New Query.
std::vector<object_ops::MenuEntry> new_menu_entries(const SidebarModel& model);

}  // namespace velmo::ui::sidebar
