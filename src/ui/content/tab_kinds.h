#pragma once

// Every kind of content tab by its entry: the one place a new kind is listed.

#include <vector>

#include "ui/content/tab_kind/tab_kind.h"

namespace velmo::ui::content {

const std::vector<const TabKind*>& tab_kinds();
const TabKind& tab_kind(ContentTabKind kind);
// The kind a saved record comes back as; none for records of other workspaces.
const TabKind* tab_kind_of(const session_state::TabSession& record);

}  // namespace velmo::ui::content
