// The content view reaches every kind of tab through its entry: each kind has exactly one, a
// saved record comes back as the kind whose entry claims it, and an engine that does not offer a
// kind gets no tab of it, opened or restored. On SQLite and DuckDB files.

#include "ui/content/tab_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/file_drivers.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content {
namespace {

namespace tab = session_state::tab;

const ContentTabKind kKinds[] = {
    ContentTabKind::Table,      ContentTabKind::Query,     ContentTabKind::Processes,
    ContentTabKind::Users,      ContentTabKind::ErDiagram, ContentTabKind::MongoServer,
    ContentTabKind::MongoUsers,
};

class TabKinds : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
    void TearDown() override { kit::wait_for_background_jobs(); }

    storage::DriverHandle sqlite() { return testing::sqlite_file_driver(dir_ / "shop.sqlite"); }
    storage::DriverHandle duckdb() { return testing::duckdb_file_driver(dir_ / "shop.duckdb"); }
    static workspace::ChildContext context() {
        workspace::ChildContext context;
        context.connection_id = "c1";
        return context;
    }

    storage::testing::TempFolder dir_;
};

TEST_F(TabKinds, EveryKindHasOneEntryWithAnIcon) {
    ASSERT_EQ(tab_kinds().size(), std::size(kKinds));
    for (const auto kind : kKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_EQ(std::ranges::count_if(
                      tab_kinds(), [kind](const TabKind* entry) { return entry->kind == kind; }),
                  1);
        EXPECT_EQ(tab_kind(kind).kind, kind);
        EXPECT_FALSE(tab_icon(kind, false).isEmpty());
        // Only the kinds that open a view can be built; a query tab comes back its own way.
        EXPECT_TRUE(tab_kind(kind).build || tab_kind(kind).restore);
    }
    EXPECT_EQ(tab_icon(ContentTabKind::Table, true), "icons/file-braces.svg");
    EXPECT_EQ(tab_icon(ContentTabKind::Table, false), "icons/table.svg");
    EXPECT_EQ(fixed_tab_title(ContentTabKind::Processes), "Process List");
    EXPECT_EQ(fixed_tab_title(ContentTabKind::Table), std::nullopt);
}

// Each saved record is claimed by the entry of its kind, and the view restores it as that kind;
// records of the Redis workspace belong to no kind here and open nothing.
TEST_F(TabKinds, SavedRecordsComeBackThroughTheirKindsEntry) {
    const std::vector<std::pair<session_state::TabSession, ContentTabKind>> cases = {
        {tab::Table{"main", "items", true, false, std::string("main")}, ContentTabKind::Table},
        {tab::Query{"Query 4", std::string("main"), "SELECT 1", {}}, ContentTabKind::Query},
        {tab::Processes{"main"}, ContentTabKind::Processes},
        {tab::Users{"main"}, ContentTabKind::Users},
        {tab::Er{"main", "main"}, ContentTabKind::ErDiagram},
    };
    workspace::RestoreData data;
    for (const auto& [record, kind] : cases) {
        const auto* entry = tab_kind_of(record);
        ASSERT_NE(entry, nullptr) << static_cast<int>(kind);
        EXPECT_EQ(entry->kind, kind);
        data.tabs.push_back(record);
    }
    const session_state::TabSession redis = tab::RedisConsole{};
    EXPECT_EQ(tab_kind_of(redis), nullptr);
    data.tabs.push_back(redis);

    // Before the connection opened: every kind but the query tab waits as a stand-in.
    ContentView view(context());
    view.restore_tabs(data, {});
    ASSERT_EQ(view.tabs().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view.tabs()[i].kind, cases[i].second);
        const bool query = cases[i].second == ContentTabKind::Query;
        EXPECT_EQ(qobject_cast<PlaceholderTab*>(view.tabs()[i].view) == nullptr, query);
    }
    EXPECT_EQ(view.tabs()[1].title, "Query 4");
    EXPECT_EQ(view.tabs()[2].title, "Process List");
    EXPECT_EQ(view.tabs()[3].title, "Users");
    EXPECT_EQ(view.tabs()[4].title, "ER Diagram · main");
}

// A query pane saved before any database was chosen comes back without one rather than in the
// database the workspace works in, and is saved again the same; the panes that name a database
// keep theirs.
TEST_F(TabKinds, AQueryPaneSavedWithoutADatabaseComesBackWithoutOne) {
    const auto driver = sqlite();
    workspace::RestoreData data;
    data.tabs = {tab::Query{
        "Query 1", std::nullopt, "select 1", {{std::nullopt, "select 2"}, {"main", "select 3"}}}};
    const auto databases = [](const ContentView& view) {
        std::vector<std::optional<std::string>> out;
        const auto* split = qobject_cast<QuerySplit*>(view.tabs().at(0).view);
        for (const auto& pane : split->panes()) out.push_back(pane->database());
        return out;
    };
    using Databases = std::vector<std::optional<std::string>>;

    ContentView opened(context());
    opened.use_session({driver, "main", ""});
    opened.restore_tabs(data, {});
    ASSERT_EQ(opened.tabs().size(), 1u);
    EXPECT_EQ(databases(opened), (Databases{"", "", "main"}));
    EXPECT_EQ(opened.tab_records(), data.tabs);

    // Restored before the connection opened: the driver reaches every pane, and the pane without
    // a database still has none. (The active pane follows the tree's choice.)
    ContentView early(context());
    early.restore_tabs(data, {});
    early.use_session({driver, "main", ""});
    EXPECT_EQ(databases(early), (Databases{"main", "", "main"}));
    const auto* split = qobject_cast<QuerySplit*>(early.tabs().at(0).view);
    EXPECT_EQ(split->panes()[1]->runner().driver(), driver);
}

// SQLite and DuckDB have no sessions to list and no accounts; both draw ER diagrams.
TEST_F(TabKinds, AnEngineThatDoesNotOfferAKindGetsNoTabOfIt) {
    for (auto driver : {sqlite(), duckdb()}) {
        ASSERT_NE(driver, nullptr);
        SCOPED_TRACE(driver->dialect());
        EXPECT_FALSE(tab_kind(ContentTabKind::Processes).offered(*driver));
        EXPECT_FALSE(tab_kind(ContentTabKind::Users).offered(*driver));
        EXPECT_TRUE(tab_kind(ContentTabKind::ErDiagram).offered(*driver));

        ContentView opened(context());
        opened.use_session({driver, "main", ""});
        opened.open_process_list({driver, "main", ""});
        opened.open_users();
        EXPECT_TRUE(opened.tabs().empty());

        workspace::RestoreData data;
        data.tabs = {tab::Processes{"main"}, tab::Users{"main"}, tab::Er{"main", "main"}};
        ContentView restored(context());
        restored.use_session({driver, "main", ""});
        restored.restore_tabs(data, {});
        ASSERT_EQ(restored.tabs().size(), 1u);
        EXPECT_EQ(restored.tabs()[0].kind, ContentTabKind::ErDiagram);

        // Restored before the driver came, the stand-ins of the kinds not offered go.
        ContentView early(context());
        early.restore_tabs(data, {});
        ASSERT_EQ(early.tabs().size(), 3u);
        early.use_session({driver, "main", ""});
        ASSERT_EQ(early.tabs().size(), 1u);
        EXPECT_EQ(early.tabs()[0].kind, ContentTabKind::ErDiagram);
        EXPECT_EQ(early.tabs()[0].view->session_record(),
                  std::optional<session_state::TabSession>(tab::Er{"main", "main"}));
    }
}

}  // namespace
}  // namespace velmo::ui::content
