// Users & Privileges and the Process List are server-wide: on a connection whose tree has no
// database chosen they open the connection themselves instead of waiting for a session.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/app_state/connection_list.h"
#include "ui/brand/brand_assets.h"
#include "ui/content/content_view.h"
#include "ui/kit/background_task.h"
#include "ui/workspace/workspace.h"
#include "ui/workspace/workspace_window.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::workspace {
namespace {

class ServerTabs : public testing::WorkspaceWindow {
  protected:
    void TearDown() override {
        window.reset();
        kit::wait_for_background_jobs();
    }

    content::ContentView* open_with_content(const storage::StoredConnectionConfig& record) {
        content::ContentView* content = nullptr;
        ChildViews views;
        views.content = [&](const ChildContext& context) {
            return content = new content::ContentView(context);
        };
        open(record, views);
        return content;
    }

    bool enabled(const char* action) {
        std::unique_ptr<QMenu> menu(ws->more_menu(nullptr));
        auto* entry = menu->findChild<QAction*>(action);
        return entry && entry->isEnabled();
    }

    static content::ContentTabKind kind_of(std::string_view action) {
        return action == "content_tabs::ShowUsers" ? content::ContentTabKind::Users
                                                   : content::ContentTabKind::Processes;
    }

    // Waits for the tab `action` opens.
    static bool opened(content::ContentView& content, const char* action) {
        return velmo::test::process_events_until(
            [&] {
                for (const auto& tab : content.tabs())
                    if (tab.kind == kind_of(action)) return true;
                return false;
            },
            15000);
    }
};

TEST_F(ServerTabs, UsersAndProcessesOpenWithNoDatabaseChosen) {
    lib::i18n::set_locale("en");
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto postgres =
        address_record("pg", storage::DbKind::Postgres, pg.host, pg.port, pg.user, pg.database);
    postgres.ssl.mode = storage::SslMode::Disabled;
    // The port that encrypts as the client asks, as stored SQL Server records expect.
    const auto sqlserver = address_record("tds", storage::DbKind::SqlServer, tds.host, tds.tls_port,
                                          tds.user, std::nullopt);
    struct Case {
        const char* name;
        storage::StoredConnectionConfig record;
        std::string password;
    };
    const Case cases[] = {
        {"PostgreSQL on its default database", postgres, pg.password},
        {"MariaDB with no database",
         address_record("maria", storage::DbKind::MariaDb, maria.host, maria.port,
                        maria.native_password.user, std::nullopt),
         maria.native_password.password},
        {"ClickHouse with no database",
         address_record("ch", storage::DbKind::ClickHouse, ch.host, ch.port, ch.user, std::nullopt),
         ch.password},
        {"SQL Server with no database", sqlserver, tds.password},
    };
    for (const auto& c : cases) {
        store_password(c.record, c.password);
        for (const char* action : {"content_tabs::ShowUsers", "content_tabs::ShowProcessList"}) {
            auto* content = open_with_content(c.record);
            ASSERT_NE(content, nullptr);
            ASSERT_FALSE(content->session()) << c.name;
            EXPECT_TRUE(enabled(action)) << c.name << ": " << action;
            ASSERT_TRUE(actions::dispatch(action, ws->focus_handle())) << c.name;
            EXPECT_TRUE(opened(*content, action)) << c.name << ": " << action;
            window.reset();
            kit::wait_for_background_jobs();
        }
    }
}

// The tree's choice of database can land while a server-wide tab is still opening the
// connection: the tab then opens on the tree's session, and the tab area stays on that database.
TEST_F(ServerTabs, AnOpenThatLandsAfterTheTreeChoseADatabaseKeepsTheTreesSession) {
    lib::i18n::set_locale("en");
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto record = address_record("maria", storage::DbKind::MariaDb, maria.host, maria.port,
                                       maria.native_password.user, std::nullopt);
    store_password(record, maria.native_password.password);
    for (const char* action : {"content_tabs::ShowUsers", "content_tabs::ShowProcessList"}) {
        auto* content = open_with_content(record);
        ASSERT_NE(content, nullptr);
        ASSERT_FALSE(content->session());
        ASSERT_TRUE(actions::dispatch(action, ws->focus_handle())) << action;
        auto chosen = storage::open_logged_driver(manager(), record);
        ASSERT_TRUE(chosen) << chosen.error().display();
        // Handed over before any event runs, so before the command's open can land.
        content->use_session({*chosen, maria.database, ""});
        // The tab opens only once the command's own open has landed.
        ASSERT_TRUE(opened(*content, action)) << action;
        const auto session = content->session();
        ASSERT_TRUE(session) << action;
        EXPECT_EQ(session->database, maria.database) << action;
        EXPECT_EQ(session->driver, *chosen) << action;
        window.reset();
        kit::wait_for_background_jobs();
    }
}

}  // namespace
}  // namespace velmo::ui::workspace
