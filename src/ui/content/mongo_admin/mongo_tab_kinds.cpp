/*
 * Describes the two MongoDB tabs to the content view: texts, icon, and a build function that makes
 * the view from the host and the request. Each description is built on the first call of its
 * accessor and then shared.
 */
#include "ui/content/mongo_admin/mongo_tab_kinds.h"

#include "ui/content/mongo_admin/mongo_server_view.h"

namespace velmo::ui::content {

namespace {

// Neither is saved with the session; a second request brings the open one to the front.
TabKind server_kind() {
    TabKind kind;
    kind.kind = ContentTabKind::MongoServer;
    kind.icon = "icons/activity.svg";
    kind.fixed_title = "table.tab.server_status";
    kind.single = true;
    kind.build = [](TabHost& host, const TabRequest& request) -> TabView* {
        return new MongoServerView(request.driver, host.connection_id(), host.tab_parent());
    };
    return kind;
}

TabKind users_kind() {
    TabKind kind;
    kind.kind = ContentTabKind::MongoUsers;
    kind.icon = "icons/user-cog.svg";
    kind.fixed_title = "table.tab.users";
    kind.single = true;
    kind.build = [](TabHost& host, const TabRequest& request) -> TabView* {
        // Keeps the source rather than its present answer, so a protection changed while the tab
        // is open counts at the next call. An empty answer is not read-only.
        auto read_only = [protection = host.write_protection_source()] {
            const auto now = protection();
            return now && *now == storage::WriteProtection::ReadOnly;
        };
        return new MongoUsersView(request.driver, host.connection_id(), std::move(read_only),
                                  host.tab_parent());
    };
    return kind;
}

}  // namespace

const TabKind& mongo_server_tab_kind() {
    // A function-local static is initialised once, even with concurrent callers, and the returned
    // reference stays valid.
    static const TabKind kind = server_kind();
    return kind;
}

const TabKind& mongo_users_tab_kind() {
    static const TabKind kind = users_kind();
    return kind;
}

}  // namespace velmo::ui::content
