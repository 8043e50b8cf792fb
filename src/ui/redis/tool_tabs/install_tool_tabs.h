#pragma once

namespace velmo::ui::redis {

// Installs the console, pub/sub and ACL users views into the Redis tab set.
void install_tool_tabs();

}  // namespace velmo::ui::redis
