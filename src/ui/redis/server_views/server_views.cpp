/*
 * Fills three entries of the shared tab views table, so that code calling these makers gets a real
 * widget. No parent is passed, which leaves ownership of each new widget to the caller.
 */
#include "ui/redis/server_views/server_views.h"

#include "ui/redis/overview/redis_overview.h"
#include "ui/redis/server/server_tab.h"
#include "ui/redis/tab_views.h"
#include "ui/redis/topology/topology_tab.h"

namespace velmo::ui::redis::server_views {

void install_server_views() {
    auto& views = tabs::tab_views();
    views.server = [](const tabs::TabArgs& args) -> QWidget* {
        return new server::ServerTab(args.driver, args.read_only, args.page);
    };
    views.topology = [](const tabs::TabArgs& args) -> QWidget* {
        return new topology::TopologyTab(args.driver, args.topology);
    };
    // The arguments go unused; an overview view takes its driver and database through
    // set_connection.
    views.overview = [](const tabs::TabArgs&) -> tabs::OverviewView* {
        return new overview::RedisOverview;
    };
}

}  // namespace velmo::ui::redis::server_views
