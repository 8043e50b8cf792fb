// Window > Users on the PostgreSQL and MariaDB test servers: one users tab per connection, made
// active again rather than opened twice, titled Roles where the engine has roles only.

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/content_view.h"
#include "ui/content/users_tab/users_view.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content {
namespace {

workspace::ChildContext context_of(std::string id) {
    workspace::ChildContext context;
    context.connection_id = std::move(id);
    return context;
}

TEST(UsersTabOpeningOnServers, OneTabPerConnectionTitledByEngine) {
    lib::i18n::set_locale("en");
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto pg_driver = test::postgres_driver(pg);
    auto maria_driver = test::mariadb_driver(maria);
    ASSERT_NE(pg_driver, nullptr);
    ASSERT_NE(maria_driver, nullptr);
    {
        ContentView view(context_of("pg"));
        view.use_session({pg_driver, pg.database, ""});
        view.open_users();
        view.new_query_tab();
        ASSERT_EQ(view.active_index(), std::optional<std::size_t>(1));
        view.open_users();
        ASSERT_EQ(view.tabs().size(), 2u);
        EXPECT_EQ(view.active_index(), std::optional<std::size_t>(0));
        EXPECT_EQ(view.tabs()[0].kind, ContentTabKind::Users);
        EXPECT_EQ(view.tabs()[0].title, "Roles");
        ASSERT_NE(qobject_cast<UsersView*>(view.tabs()[0].view), nullptr);

        // Another connection's view gets a tab of its own, even over the same database name.
        ContentView other(context_of("maria"));
        other.use_session({maria_driver, pg.database, ""});
        other.open_users();
        ASSERT_EQ(other.tabs().size(), 1u);
        EXPECT_EQ(other.tabs()[0].title, "Users");
        EXPECT_NE(other.tabs()[0].view, view.tabs()[0].view);
    }
    kit::wait_for_background_jobs();
}

}  // namespace
}  // namespace velmo::ui::content
