#pragma once

// The entries of a MongoDB server's status and users tabs among the content view's tab kinds.

#include "ui/content/tab_kind/tab_kind.h"

namespace velmo::ui::content {

const TabKind& mongo_server_tab_kind();
const TabKind& mongo_users_tab_kind();

}  // namespace velmo::ui::content
