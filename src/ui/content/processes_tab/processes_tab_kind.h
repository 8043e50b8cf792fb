#pragma once

// The processes tab's entry among the content view's tab kinds.

#include "ui/content/tab_kind/tab_kind.h"

namespace velmo::ui::content {

const TabKind& processes_tab_kind();

}  // namespace velmo::ui::content
