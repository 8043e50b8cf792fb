/*
 * Hands the work to each view's own install function and keeps no maker of its own.
 */
#include "ui/redis/tool_tabs/install_tool_tabs.h"

#include "ui/redis/acl/acl_tab.h"
#include "ui/redis/console/console_tab.h"
#include "ui/redis/pubsub/pubsub_tab.h"

namespace velmo::ui::redis {

void install_tool_tabs() {
    console::install_console_view();
    pubsub::install_pubsub_view();
    acl::install_acl_view();
}

}  // namespace velmo::ui::redis
