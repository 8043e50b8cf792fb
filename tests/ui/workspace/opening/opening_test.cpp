/*
 * Opens stored connections the way the program does, from a connections file through the
 * application state to a host window with a workspace in it. Each test writes its records with
 * install(), which starts the state over a temporary folder, then asks for a connection by id and
 * runs the event loop until the window appears or the attempt ends. The tests cover the window's
 * title row and rail, the AI tag, a failed opening and the database switcher. With
 * VELMO_SCREENS_DIR set, two of them also save pictures in both themes.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine_wiring/engine_openers.h"
#include "servers/test_servers.h"
#include "storage/connection_file.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/brand/brand_assets.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/connection_host/connection_host.h"
#include "ui/connection_rail/connection_rail.h"
#include "ui/connection_status/status_bar.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/connection_switcher/switcher_slot.h"
#include "ui/kit/ai_tag.h"
#include "ui/kit/sizes.h"
#include "ui/title_bar/window_button.h"
#include "ui/workspace/catalogue_sidebar.h"
#include "ui/workspace/workspace.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui {
namespace {

class OpeningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        brand::init_assets();
        // Every known folder lies in the temporary one, so a test neither reads nor changes the
        // user's own connections. The Velmo folder has to exist before install() writes into it.
        folders = platform::KnownFolders{root / "home", root / "roaming", root / "local"};
        std::filesystem::create_directories(folders.roaming_app_data / "Velmo");
    }
    // The state is global to the process; without this the next test would meet the one installed
    // here.
    void TearDown() override { app_state::AppState::uninstall_for_tests(); }

    // A record over a real database file named after the id, so "shop" gets shop.db in the
    // temporary folder.
    storage::StoredConnectionConfig sqlite(const std::string& id, const std::string& name) {
        storage::StoredConnectionConfig r;
        r.id = id;
        r.name = name;
        r.kind = storage::DbKind::Sqlite;
        r.path = root / (id + ".db");
        workspace::testing::make_sqlite_file(*r.path);
        return r;
    }

    // The file is written before the state starts, because the state loads its list from there,
    // and the function returns only once loading is over, so that a test can use its ids at once.
    // The checks are EXPECT and not ASSERT, since ASSERT can't be used in a function that returns
    // a value.
    app_state::AppState& install(const std::vector<storage::StoredConnectionConfig>& stored) {
        EXPECT_TRUE(storage::save_connections(
            folders.roaming_app_data / "Velmo" / "connections.json", stored));
        app_state::AppServices services;
        // Captures a copy of the folders, so the service doesn't depend on the fixture's member.
        services.known_folders = [f = folders]() -> std::optional<platform::KnownFolders> {
            return f;
        };
        services.manager.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        // Secrets stay in memory, away from the system's credential store.
        services.manager.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.views.make_host = connection_host::make_host;
        services.views.make_workspace = workspace::make_workspace_view;
        services.views.connect_in_background = [](app_state::ConnectRequest request) {
            connect_flow::connect_in_background(std::move(request));
        };
        auto& state = app_state::AppState::init(std::move(services));
        EXPECT_TRUE(test::process_events_until([&] { return !state.connection_list().loading(); }));
        return state;
    }

    storage::testing::TempFolder scratch;
    // Refers into scratch, so it has to be declared after it.
    const std::filesystem::path& root = scratch.path();
    platform::KnownFolders folders;
};

// Saves the window under VELMO_SCREENS_DIR when that is set.
void save_screen(QWidget* window, const std::string& name) {
    const char* folder = std::getenv("VELMO_SCREENS_DIR");
    // Without the variable nothing is drawn or written, so a caller needs no check of its own.
    if (!folder) return;
    std::filesystem::create_directories(folder);
    // The result of saving is ignored: a picture that can't be written doesn't fail the test. The
    // name "host-light" gives host-light.png.
    window->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Applies the application look in the light theme, then the dark one, calling `shoot` with
// "light" or "dark" once each has settled.
void in_light_and_dark(const std::function<void(const std::string&)>& shoot) {
    appearance::install_application_look();
    for (const auto theme : {app_state::ThemePreference::Light, app_state::ThemePreference::Dark}) {
        app_state::Preferences preferences;
        preferences.theme = theme;
        appearance::apply_theme(preferences, "DejaVu Sans Mono");
        // Runs the event loop for a fixed time, so that restyling and repainting are done before
        // the picture is taken.
        QTest::qWait(400);
        shoot(theme == app_state::ThemePreference::Light ? "light" : "dark");
    }
}

TEST_F(OpeningTest, StoredSqliteConnectionOpensAsAWorkspaceOfAHostWindow) {
    auto& state = install({sqlite("shop", "Shop"), sqlite("archive", "Archive")});
    app_state::windows::open_connection("shop", {});
    // Opening goes on in the background, so the window is awaited, for up to ten seconds.
    ASSERT_TRUE(test::process_events_until(
        [&] { return !app_state::window_of_connection("shop").isNull(); }, 10000));
    QWidget* window = app_state::window_of_connection("shop");
    auto* host = dynamic_cast<connection_host::ConnectionHost*>(app_state::host_of_window(window));
    ASSERT_TRUE(host) << "the window's root is the connection host";
    auto* ws = qobject_cast<workspace::Workspace*>(host->active_view());
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->connection_id(), "shop");
    EXPECT_EQ(window->windowTitle(), "Shop");
    EXPECT_TRUE(test::process_events_until([&] { return state.welcome_window().isNull(); }))
        << "the connections window closes once nothing is being opened";

    // Our own title row is the caption: no system frame, and its window buttons act on the window.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* maximize = window->findChild<title_bar::WindowButton*>("title-maximize");
    ASSERT_TRUE(maximize);
    EXPECT_TRUE(maximize->isVisible());
    for (const char* id : {"title-minimize", "title-close"}) {
        auto* button = window->findChild<title_bar::WindowButton*>(id);
        ASSERT_TRUE(button) << id;
        EXPECT_TRUE(button->isVisible()) << id;
    }
    // The first click maximizes and turns the icon into the restore one, the second undoes both.
    // Each change of window state is awaited, as the window system may confirm it later.
    QTest::mouseClick(maximize, Qt::LeftButton);
    EXPECT_TRUE(test::process_events_until([&] { return window->isMaximized(); }));
    EXPECT_EQ(maximize->icon_path(), "icons/window-restore.svg");
    QTest::mouseClick(maximize, Qt::LeftButton);
    EXPECT_TRUE(test::process_events_until([&] { return !window->isMaximized(); }));
    EXPECT_EQ(maximize->icon_path(), "icons/window-maximize.svg");

    // A second connection into the same window: the rail appears with both.
    app_state::connect_by_id("archive", window, window);
    // Waits for the second view before reading the title, which follows the active connection and
    // so turns from "Shop" to "Archive".
    ASSERT_TRUE(test::process_events_until([&] { return host->count() == 2; }, 10000));
    EXPECT_EQ(window->windowTitle(), "Archive");
    EXPECT_TRUE(host->rail()->isVisibleTo(host));
    EXPECT_EQ(host->rail()->entries().size(), 2U);

    if (std::getenv("VELMO_SCREENS_DIR")) {
        window->resize(1280, 800);
        auto* archive = qobject_cast<workspace::Workspace*>(host->active_view());
        // Gives the pictures some content: a query tab with a statement in it.
        archive->content()->new_query_tab();
        archive->content()->open_sql(
            "SELECT id, total\nFROM orders\nWHERE total > 100\nORDER BY total DESC;");
        app_menu::install({});
        in_light_and_dark([&](const std::string& theme) { save_screen(window, "host-" + theme); });
        // The menus' popups are top-level widgets owned by the window: drop the window first.
        delete window;
    }
}

// A level chosen in a list (the connections window, the AI settings) changes the stored record
// without a save of it: an open Redis or Valkey workspace's AI tag follows at once, as the SQL and
// MongoDB sidebars' tags do.
TEST_F(OpeningTest, TheAiTagFollowsALevelChosenInAListWhileTheWorkspaceIsOpen) {
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    VELMO_REQUIRE_SERVER(valkey, test_servers::valkey());
    // The id serves as the name too, and the password is left out of the record; it goes to the
    // credential store below.
    const auto kv = [](const char* id, storage::DbKind kind, const test_servers::RedisServer& s) {
        storage::StoredConnectionConfig r;
        r.id = id;
        r.name = id;
        r.kind = kind;
        r.host = s.host;
        r.port = static_cast<std::uint16_t>(s.port);
        return r;
    };
    auto& state = install({kv("redis7", storage::DbKind::Redis, redis),
                           kv("valkey8", storage::DbKind::Valkey, valkey)});
    for (const auto& [id, password] :
         {std::pair{"redis7", redis.password}, std::pair{"valkey8", valkey.password}}) {
        // Stored before the connection is opened, under the entry name made from its id, so that
        // connecting can find it.
        ASSERT_TRUE(state.connection_manager()->store_secret(
            storage::secret_entry_name(id, storage::SecretKind::DatabasePassword), password));
    }
    // A constant, empty activity, so that the tag's visibility depends on the level alone. The
    // source is set outside the application state, which is why the test takes it back at the end.
    connection_status::set_ai_activity_source(
        [](const std::string&) { return connection_status::AiActivity{}; });
    // Off comes after each other level, so every step flips the tag: shown, hidden, shown, hidden.
    // A tag that missed a change would fail at that step.
    const storage::AiAccess levels[] = {storage::AiAccess::ReadOnly, storage::AiAccess::Off,
                                        storage::AiAccess::ProposeWrites, storage::AiAccess::Off};
    for (const char* id : {"redis7", "valkey8"}) {
        SCOPED_TRACE(id);
        app_state::windows::open_connection(id, {});
        ASSERT_TRUE(test::process_events_until(
            [&] { return !app_state::window_of_connection(id).isNull(); }, 10000));
        QWidget* window = app_state::window_of_connection(id);
        auto* host =
            dynamic_cast<connection_host::ConnectionHost*>(app_state::host_of_window(window));
        ASSERT_TRUE(host);
        auto* bar = host->active_view()->findChild<connection_status::ConnectionStatusBarView*>();
        ASSERT_TRUE(bar);
        EXPECT_FALSE(bar->ai_tag()->isVisibleTo(bar));
        for (const auto level : levels) {
            // Works on a copy, changes the one record and hands the whole list back, as a list
            // view would. No events are run before the check, so the tag has to follow within
            // set_records() itself.
            auto records = state.connection_list().records();
            for (auto& r : records)
                if (r.id == id) r.ai_access = level;
            state.connection_list().set_records(records);
            EXPECT_EQ(bar->ai_tag()->isVisibleTo(bar), level != storage::AiAccess::Off)
                << static_cast<int>(level);
        }
        // Closes this connection's window before the next one is opened.
        delete window;
    }
    connection_status::set_ai_activity_source({});
}

TEST_F(OpeningTest, ConnectionWhoseFileCannotBeOpenedTellsTheWindowItCameFrom) {
    auto broken = sqlite("broken", "Broken");
    // SQLite creates a missing file but not a missing folder, so this path can't be opened. The
    // file that sqlite() made is left unused.
    broken.path = root / "no-such-folder" / "x.db";
    install({broken});
    app_state::windows::open_connection("broken", {});
    auto& state = *app_state::AppState::global();
    // An empty list of attempts means that this one has ended, well or badly; only then does the
    // absence of a window say anything.
    ASSERT_TRUE(test::process_events_until([&] { return state.connecting().empty(); }, 10000));
    EXPECT_TRUE(app_state::window_of_connection("broken").isNull());
    EXPECT_FALSE(state.welcome_window().isNull()) << "a failure leaves the connections window open";
}

TEST_F(OpeningTest, CardClickOpensTheSwitcherOverTheWorkspaceAsWideAsTheCardAllows) {
    // The sidebar maker is shared by the whole process. It is swapped for one that gives a tree
    // with a catalogue at once, since the switcher needs databases to list and a SQLite file has
    // no such set.
    auto& makers = workspace::child_views();
    const auto previous = makers.sidebar;
    makers.sidebar = [](const workspace::ChildContext& context) -> workspace::SidebarPane* {
        return new workspace::testing::CatalogueSidebar(context);
    };
    install({sqlite("shop", "Shop")});
    app_state::windows::open_connection("shop", {});
    // The result is kept and asserted only after the maker is put back: a failing ASSERT leaves
    // the test at once, and later tests would get the replaced sidebar.
    const bool opened = test::process_events_until(
        [&] { return !app_state::window_of_connection("shop").isNull(); }, 10000);
    makers.sidebar = previous;
    ASSERT_TRUE(opened);
    QWidget* window = app_state::window_of_connection("shop");
    // Sized before the click, because the switcher's width depends on the card's.
    window->resize(1280, 800);
    auto* host = dynamic_cast<connection_host::ConnectionHost*>(app_state::host_of_window(window));
    ASSERT_TRUE(host);
    auto* ws = qobject_cast<workspace::Workspace*>(host->active_view());
    ASSERT_TRUE(ws);
    auto* card_view = ws->findChild<connection_switcher::ConnectionCardView*>();
    ASSERT_TRUE(card_view);
    QPushButton* card = card_view->button();
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return ws->switcher()->is_open(); }));
    auto* panel = ws->switcher()->panel();
    auto* popover = qobject_cast<QFrame*>(panel->parentWidget());
    ASSERT_TRUE(popover);
    EXPECT_TRUE(test::process_events_until([&] { return popover->isVisible(); }));
    // The expected width comes from the same rule the switcher uses, given one rem and the card's
    // actual width, so it holds at any text size.
    EXPECT_EQ(panel->panel_width(),
              connection_switcher::switcher_width_px(kit::rem(1), card->width()));

    if (std::getenv("VELMO_SCREENS_DIR")) {
        in_light_and_dark([&](const std::string& theme) {
            // A change of theme may alter the size the contents ask for, so the popover is fitted
            // again before it is drawn.
            popover->adjustSize();
            save_screen(popover, "switcher-" + theme);
            save_screen(window, "switcher-host-" + theme);
        });
    }
    // The key goes to the search field, so this also shows that the field doesn't keep Escape to
    // itself.
    QTest::keyClick(panel->search_input(), Qt::Key_Escape);
    EXPECT_TRUE(test::process_events_until([&] { return !ws->switcher()->is_open(); }));
    delete window;
}

}  // namespace
}  // namespace velmo::ui
