#pragma once

// The ER tab's entry among the content view's tab kinds.

#include "ui/content/tab_kind/tab_kind.h"

namespace velmo::ui::er::tab {

const content::TabKind& er_tab_kind();

}  // namespace velmo::ui::er::tab
