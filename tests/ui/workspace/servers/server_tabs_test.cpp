// Users & Privileges and the Process List are server-wide: on a connection whose tree has no
// database chosen they open the connection themselves instead of waiting for a session.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <algorithm>

#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/menu_bar_entry.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_state/connection_list.h"
#include "ui/brand/brand_assets.h"
#include "ui/content/content_view.h"
#include "ui/er/tab/er_tab.h"
#include "ui/kit/background_task.h"
#include "ui/kit/toast.h"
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

    // A MariaDB record with no database, its password stored.
    storage::StoredConnectionConfig maria_without_database(
        const test_servers::MariaDbServer& maria) {
        auto record = address_record("maria", storage::DbKind::MariaDb, maria.host, maria.port,
                                     maria.native_password.user, std::nullopt);
        store_password(record, maria.native_password.password);
        return record;
    }

    std::string toast_texts() const {
        std::string all;
        if (auto* overlay = kit::ToastOverlay::find(window.get()))
            for (auto* toast : overlay->toasts()) all += toast->text().toStdString() + "\n";
        return all;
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
    const auto record = maria_without_database(maria);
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

// On MariaDB a database is the schema a diagram draws: with none chosen, the session a server-wide
// tab opened has nothing to draw, so the ER diagram asks for a database instead of drawing an
// empty one, and draws the database once one is chosen.
TEST_F(ServerTabs, TheErDiagramAsksForADatabaseWhileNoneIsChosen) {
    lib::i18n::set_locale("en");
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto record = maria_without_database(maria);
    auto* content = open_with_content(record);
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(actions::dispatch("content_tabs::ShowProcessList", ws->focus_handle()));
    ASSERT_TRUE(opened(*content, "content_tabs::ShowProcessList"));
    const auto session = content->session();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->database, "");
    const auto diagrams = [&] {
        std::vector<std::string> titles;
        for (const auto& tab : content->tabs())
            if (tab.kind == content::ContentTabKind::ErDiagram)
                titles.push_back(tab.title.toStdString());
        return titles;
    };
    EXPECT_TRUE(actions::dispatch("content_tabs::ShowErDiagram", ws->focus_handle()));
    EXPECT_TRUE(diagrams().empty());
    EXPECT_NE(toast_texts().find("Choose a database"), std::string::npos) << toast_texts();
    // A diagram saved on no database, as earlier versions opened one, says the same once back.
    content->restore_tabs({{session_state::tab::Er{"", ""}}, 0, std::nullopt}, {});
    ASSERT_EQ(diagrams().size(), 1u);
    auto* saved = content->findChild<er::tab::ErTab*>();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->empty_text().startsWith("Choose a database"))
        << saved->empty_text().toStdString();
    // Nor is it saved again, to ask once more at every start.
    EXPECT_TRUE(std::ranges::none_of(content->tab_records(), [](const auto& record) {
        return std::holds_alternative<session_state::tab::Er>(record);
    }));
    content->close_tabs({content->tabs().back().tab_id});
    ASSERT_TRUE(diagrams().empty());
    content->use_session({session->driver, maria.database, ""});
    EXPECT_TRUE(actions::dispatch("content_tabs::ShowErDiagram", ws->focus_handle()));
    EXPECT_EQ(diagrams(), std::vector<std::string>{"ER Diagram \u00b7 " + maria.database});
}

// The Window menu, a key and the search take the ER command only where the more menu offers it:
// on engines that draw diagrams once the tab area has a session, and on MariaDB with no database
// chosen, where it asks for one.
TEST_F(ServerTabs, TheErDiagramIsOfferedWhereTheMoreMenuOffersIt) {
    lib::i18n::set_locale("en");
    app_menu::install({});
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    VELMO_REQUIRE_SERVER(mongo, test_servers::mongo());
    enum class Outcome : std::uint8_t { NotTaken, Notice, Diagram };
    struct Case {
        const char* name;
        storage::StoredConnectionConfig record;
        std::optional<std::string> session_database;  // handed to the tab area before the command
        Outcome outcome;
    };
    auto refused = address_record("refused", storage::DbKind::Postgres, "127.0.0.1", 1, "postgres",
                                  "postgres");
    refused.ask_password = true;
    const Case cases[] = {
        {"SQLite with its session", sqlite_record("lite"), "main", Outcome::Diagram},
        {"PostgreSQL before any session", refused, std::nullopt, Outcome::NotTaken},
        {"ClickHouse with its session", clickhouse_record(ch, "ch"), ch.database,
         Outcome::NotTaken},
        {"MongoDB",
         address_record("mongo", storage::DbKind::MongoDb, mongo.host, mongo.port, "",
                        std::nullopt),
         std::nullopt, Outcome::NotTaken},
        {"MariaDB with no database chosen", maria_without_database(maria), std::nullopt,
         Outcome::Notice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* content = open_with_content(c.record);
        ASSERT_NE(content, nullptr);
        if (c.session_database) {
            auto driver = storage::open_logged_driver(manager(), c.record);
            ASSERT_TRUE(driver) << driver.error().display();
            content->use_session({*driver, *c.session_database, ""});
        }
        const bool offered = c.outcome != Outcome::NotTaken;
        EXPECT_EQ(enabled("content_tabs::ShowErDiagram"), offered);
        EXPECT_EQ(test::menu_bar_enables(ws, "content_tabs::ShowErDiagram"), offered);
        EXPECT_EQ(actions::dispatch("content_tabs::ShowErDiagram", ws->focus_handle()), offered);
        EXPECT_EQ(std::ranges::count(content->tabs(), content::ContentTabKind::ErDiagram,
                                     &content::ContentTab::kind),
                  c.outcome == Outcome::Diagram ? 1 : 0);
        EXPECT_EQ(toast_texts().find("Choose a database") != std::string::npos,
                  c.outcome == Outcome::Notice)
            << toast_texts();
        window.reset();
        kit::wait_for_background_jobs();
    }
}

}  // namespace
}  // namespace velmo::ui::workspace
