// Tabs restored before their connection opened wait as stand-ins keeping their records; each
// becomes its real view when the driver arrives (handed over by the tree, or opened by the content
// view itself), and a stand-in whose connection cannot open says why. On SQLite and DuckDB files.

#include <gtest/gtest.h>

#include <QLabel>

#include "engine_wiring/engine_openers.h"
#include "lib/i18n.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"
#include "support/file_drivers.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/er/tab/er_tab.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content {
namespace {

namespace tab = session_state::tab;
using storage::DbKind;

struct Engine {
    DbKind kind;
    const char* file;
};
const Engine kEngines[] = {{DbKind::Sqlite, "shop.sqlite"}, {DbKind::DuckDb, "shop.duckdb"}};

class RestoredTabs : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
    void TearDown() override { kit::wait_for_background_jobs(); }

    // A database file of the engine holding the table "items".
    std::filesystem::path make_file(const Engine& engine) {
        const auto file = dir_ / engine.file;
        std::filesystem::remove(file);
        auto driver = open(engine, file);
        if (!driver) return {};
        EXPECT_TRUE(
            driver->execute(std::nullopt, "CREATE TABLE items (id INTEGER PRIMARY KEY)", 0));
        return file;
    }
    static storage::DriverHandle open(const Engine& engine, const std::filesystem::path& file) {
        return engine.kind == DbKind::Sqlite ? testing::sqlite_file_driver(file)
                                             : testing::duckdb_file_driver(file);
    }
    // A manager over a connection file holding `records`.
    std::shared_ptr<storage::ConnectionManager> manager_of(
        const std::vector<storage::StoredConnectionConfig>& records) {
        storage::ConnectionManagerServices services;
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        auto manager = std::make_shared<storage::ConnectionManager>(dir_ / "connections.json",
                                                                    std::move(services));
        EXPECT_TRUE(storage::save_connections(manager->path(), records));
        return manager;
    }
    static storage::StoredConnectionConfig record_of(const Engine& engine,
                                                     const std::filesystem::path& file) {
        storage::StoredConnectionConfig record;
        record.id = "c1";
        record.name = "shop";
        record.kind = engine.kind;
        record.path = file;
        return record;
    }
    static std::vector<session_state::TabSession> saved_tabs() {
        return {tab::Table{"main", "items", true, false, std::string("main")},
                tab::Er{"main", "main"}};
    }
    static PlaceholderTab* stand_in(const ContentView& view, std::size_t index) {
        return qobject_cast<PlaceholderTab*>(view.tabs()[index].view);
    }
    // True once the restored table and ER tabs are their real views, in their places.
    static bool built(const ContentView& view) {
        return view.tabs().size() == 2 && qobject_cast<TableView*>(view.tabs()[0].view) &&
               view.tabs()[1].view->findChild<er::tab::ErTab*>();
    }

    // A content view of connection "c1" whose tabs were restored from saved_tabs(), the one at
    // `active` active.
    static std::unique_ptr<ContentView> restored_view(
        std::shared_ptr<storage::ConnectionManager> manager, std::uint64_t active) {
        workspace::ChildContext context;
        context.connection_id = "c1";
        context.manager = std::move(manager);
        auto view = std::make_unique<ContentView>(context);
        view->resize(1000, 700);
        view->show();
        view->restore_tabs({saved_tabs(), active, std::nullopt}, {});
        return view;
    }

    storage::testing::TempFolder dir_;
};

TEST_F(RestoredTabs, StandInsBecomeTheirViewsWhenTheTreeHandsTheDriverOver) {
    for (const auto& engine : kEngines) {
        SCOPED_TRACE(engine.file);
        const auto file = make_file(engine);
        ASSERT_FALSE(file.empty());
        const auto restored = restored_view(nullptr, 1);
        auto& view = *restored;
        ASSERT_EQ(view.tabs().size(), 2u);
        const auto ids = std::vector{view.tabs()[0].tab_id, view.tabs()[1].tab_id};
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(stand_in(view, i)) << i;
            EXPECT_EQ(stand_in(view, i)->note()->text(),
                      "This tab opens here once its connection is open.");
        }
        EXPECT_EQ(view.tab_records(), saved_tabs());

        view.use_session({open(engine, file), "main", "main"});
        // The shown ER tab opens; the table waits until it is shown, saved as it was.
        ASSERT_TRUE(view.tabs()[1].view->findChild<er::tab::ErTab*>());
        EXPECT_TRUE(stand_in(view, 0));
        EXPECT_EQ(view.tab_records(), saved_tabs());
        view.activate_tab(ids[0]);
        ASSERT_TRUE(test::process_events_until([&] { return built(view); }));
        view.activate_tab(ids[1]);
        EXPECT_EQ((std::vector{view.tabs()[0].tab_id, view.tabs()[1].tab_id}), ids);
        EXPECT_EQ(view.tabs()[0].title, "items");
        EXPECT_EQ(view.tabs()[1].title, "ER Diagram · main");
        EXPECT_EQ(view.active_index(), std::optional<std::size_t>(1));
        EXPECT_EQ(view.tab_records(), saved_tabs());
    }
}

TEST_F(RestoredTabs, StandInsOpenTheConnectionThemselvesOrSayWhyTheyCannot) {
    for (const auto& engine : kEngines) {
        SCOPED_TRACE(engine.file);
        const auto file = make_file(engine);
        ASSERT_FALSE(file.empty());
        const auto restored = restored_view(manager_of({record_of(engine, file)}), 0);
        auto& view = *restored;
        ASSERT_TRUE(test::process_events_until([&] { return built(view); }, 10000));
        EXPECT_EQ(view.tab_records(), saved_tabs());
        ASSERT_TRUE(view.session());
        EXPECT_TRUE(view.session()->driver);
    }
    // A connection whose file cannot be opened: the stand-ins stay and name the failure.
    const auto missing = dir_ / "no-such-folder" / "gone.sqlite";
    const auto restored = restored_view(manager_of({record_of(kEngines[0], missing)}), 0);
    auto& view = *restored;
    ASSERT_TRUE(test::process_events_until([&] {
        return stand_in(view, 0) &&
               stand_in(view, 0)->note()->text().startsWith("Failed to open connection: ");
    }));
    EXPECT_TRUE(stand_in(view, 1)->note()->text().startsWith("Failed to open connection: "));
    EXPECT_EQ(view.tab_records(), saved_tabs());
}

}  // namespace
}  // namespace velmo::ui::content
