#pragma once

namespace velmo::ui::redis::server_views {

// Installs the server tab, the topology tab and the overview page into the Redis window's tab
// views (once, where the program starts).
void install_server_views();

}  // namespace velmo::ui::redis::server_views
