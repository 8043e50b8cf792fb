// Tabs restored on PostgreSQL before the connection opened: the processes and users stand-ins
// become their views when the tree hands the session over, a table of another database opens
// through that database's own driver, and one whose database cannot be opened says why.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>

#include "engine_wiring/engine_openers.h"
#include "lib/i18n.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/content_view.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/processes_tab/process_view.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/content/users_tab/users_view.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content {
namespace {

namespace tab = session_state::tab;

TEST(RestoredTabsOnPostgres, StandInsBecomeTheirViewsOrSayWhyTheyCannot) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    lib::i18n::set_locale("en");
    auto driver = test::postgres_driver(pg);
    ASSERT_NE(driver, nullptr);
    storage::testing::TempFolder folder;
    storage::ConnectionManagerServices services;
    services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
    services.openers =
        std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    auto manager = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                                std::move(services));
    storage::StoredConnectionConfig record;
    record.id = "restored-" + std::to_string(::getpid());
    record.name = record.id;
    record.kind = storage::DbKind::Postgres;
    test_servers::point_at(record, pg);
    ASSERT_TRUE(manager->save_connection(record, pg.password));

    const std::vector<session_state::TabSession> saved = {
        tab::Processes{pg.database},
        tab::Users{pg.database},
        // The same catalogue table in another database of the server, and in one that is not.
        tab::Table{"postgres", "pg_database", true, false, std::string("pg_catalog")},
        tab::Table{"no_such_database_here", "t", true, false, std::string("public")},
    };
    workspace::ChildContext context;
    context.connection_id = record.id;
    context.manager = manager;
    {
        ContentView view(context);
        view.resize(1000, 700);
        view.show();
        view.restore_tabs({saved, 0, std::nullopt}, {});
        ASSERT_EQ(view.tabs().size(), saved.size());
        view.use_session({driver, pg.database, "public"});
        // Each restored table opens when it is first shown.
        view.activate_tab(view.tabs()[2].tab_id);
        ASSERT_TRUE(test::process_events_until(
            [&] { return qobject_cast<TableView*>(view.tabs()[2].view) != nullptr; }, 20000));
        view.activate_tab(view.tabs()[3].tab_id);
        ASSERT_TRUE(test::process_events_until(
            [&] {
                auto* failed = qobject_cast<PlaceholderTab*>(view.tabs()[3].view);
                return failed && failed->note()->text().startsWith("Failed to open connection: ");
            },
            20000));
        view.activate_tab(view.tabs()[0].tab_id);
        EXPECT_NE(qobject_cast<ProcessView*>(view.tabs()[0].view), nullptr);
        EXPECT_NE(qobject_cast<UsersView*>(view.tabs()[1].view), nullptr);
        EXPECT_EQ(view.tabs()[1].title, "Roles");
        EXPECT_EQ(view.tabs()[2].view->object()->database, "postgres");
        EXPECT_EQ(view.tab_records(), saved);
        EXPECT_EQ(view.active_index(), std::optional<std::size_t>(0));
    }
    kit::wait_for_background_jobs();
}

}  // namespace
}  // namespace velmo::ui::content
