// Users & Privileges and the Process List are server-wide: on a connection whose tree has no
// database chosen they open the connection themselves instead of waiting for a session.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "lib/i18n.h"
#include "servers/test_servers.h"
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

    // Dispatches `action` and waits for the tab of `kind` it opens.
    void expect_opens(content::ContentView& content, const char* action,
                      content::ContentTabKind kind, const char* label) {
        ASSERT_TRUE(actions::dispatch(action, ws->focus_handle())) << label;
        EXPECT_TRUE(velmo::test::process_events_until([&] {
            for (const auto& tab : content.tabs())
                if (tab.kind == kind) return true;
            return false;
        })) << label
            << ": " << action;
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
            const auto kind = std::string_view(action) == "content_tabs::ShowUsers"
                                  ? content::ContentTabKind::Users
                                  : content::ContentTabKind::Processes;
            expect_opens(*content, action, kind, c.name);
            window.reset();
            kit::wait_for_background_jobs();
        }
    }
}

}  // namespace
}  // namespace velmo::ui::workspace
