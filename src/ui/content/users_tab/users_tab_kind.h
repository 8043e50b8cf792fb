#pragma once

// The users tab's entry among the content view's tab kinds.

#include "ui/content/tab_kind/tab_kind.h"

namespace velmo::ui::content {

const TabKind& users_tab_kind();

}  // namespace velmo::ui::content
