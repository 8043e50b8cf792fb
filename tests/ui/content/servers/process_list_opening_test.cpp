// The content view's Process List on the PostgreSQL test server: one processes tab per connection,
// activated again rather than opened twice, saved with its database and restored from it, and its
// Open in Query Tab handing the statement to a new query tab.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/content_view.h"
#include "ui/content/processes_tab/process_view.h"
#include "ui/content/query_split.h"

namespace velmo::ui::content {
namespace {

TEST(ProcessListOpening, OneTabPerConnectionRestoredFromItsRecord) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = test::postgres_driver(pg);
    ASSERT_NE(driver, nullptr);
    workspace::ChildContext context;
    context.connection_id = "c1";
    ContentView view(context);
    view.resize(1000, 600);
    view.show();
    view.open_process_list({driver, pg.database, ""});
    view.new_query_tab();
    view.open_process_list({driver, pg.database, ""});
    ASSERT_EQ(view.tabs().size(), 2u);
    ASSERT_EQ(view.active_index(), std::optional<std::size_t>(0));
    EXPECT_EQ(view.tabs()[0].kind, ContentTabKind::Processes);
    EXPECT_EQ(view.tabs()[0].title, "Process List");
    auto* processes = qobject_cast<ProcessView*>(view.tabs()[0].view);
    ASSERT_NE(processes, nullptr);

    // Open in Query Tab: a new query tab holding the statement as it was stored.
    const std::string statement = "SELECT 1,\n  2";
    process_tab::ProcessRow row;
    row.id = 7;
    row.statement = statement;
    processes->process_tab()->on_row_action(row, process_tab::ProcessAction::OpenInQueryTab);
    ASSERT_EQ(view.tabs().size(), 3u);
    auto* split = view.query_split(view.tabs()[2].tab_id);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->panes()[0]->sql().toStdString(), statement);

    const auto records = view.tab_records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(std::get<session_state::tab::Processes>(records[0]).database, pg.database);

    ContentView restored(context);
    restored.use_session({driver, pg.database, ""});
    workspace::RestoreData data;
    data.tabs = {records[0]};
    restored.restore_tabs(data, {});
    ASSERT_EQ(restored.tabs().size(), 1u);
    ASSERT_NE(qobject_cast<ProcessView*>(restored.tabs()[0].view), nullptr);
    EXPECT_EQ(restored.tab_records(), std::vector<session_state::TabSession>{records[0]});

    // Restored before the connection's session has a driver: the database's restored driver
    // serves, as it does for table tabs, instead of a stand-in.
    ContentView early(context);
    early.restore_tabs(data, {{pg.database, driver}});
    ASSERT_EQ(early.tabs().size(), 1u);
    EXPECT_NE(qobject_cast<ProcessView*>(early.tabs()[0].view), nullptr);
}

}  // namespace
}  // namespace velmo::ui::content
