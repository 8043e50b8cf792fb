#pragma once

// What the workspace's switcher shows of the tree's state: the connection's card, and the
// database switcher's sections (a catalog's databases, the schemas, the system schemas apart).

#include <optional>

#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/switcher_model.h"
#include "ui/sidebar/sidebar_model.h"

namespace velmo::ui::sidebar {

std::optional<connection_switcher::ConnectionCard> connection_card(const SidebarModel& model);

// The sections and the list's error; none while the schemas are not loaded. The caller adds the
// create entry and what a choice does.
std::optional<connection_switcher::SwitcherModel> switcher_sections(const SidebarModel& model);

}  // namespace velmo::ui::sidebar
