// A long Run All on the PostgreSQL test server: every statement's history entry kept in order,
// the library's listeners told a batch at a time.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <string>

#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/query_library/query_library.h"

// Runs a script of 1000 numbered SELECTs through a query tab and compares the installed library's
// history with it, entry by entry. The runner works while the event loop turns, so the history is
// read only after the runner has stopped and a change signal has arrived.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::query_tab {
namespace {

using query_library::QueryLibrary;

TEST(PostgresHistory, ALongRunAllKeepsEveryEntryInOrderAndNotifiesPerBatch) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    static QObject owner;
    auto& library = QueryLibrary::install(std::nullopt, &owner);
    // The exact size check below needs a history that starts empty, so loading has to finish
    // before the clear.
    ASSERT_TRUE(test::process_events_until([&] { return library.loaded(); }));
    library.clear_history();
    QWidget window;
    window.resize(1000, 700);
    auto* tab = new QueryTab([](const std::string&) { return std::nullopt; }, &window);
    tab->resize(1000, 700);
    window.show();
    tab->set_connection("c1", test::postgres_driver(pg), pg.database);
    constexpr int kCount = 1000;
    std::string script;
    for (int i = 0; i < kCount; ++i) script += "SELECT " + std::to_string(i) + " AS n;\n";
    // Deliver pending events before the spy exists, so that a change still queued from the setup
    // is not counted with the run's.
    QCoreApplication::processEvents();
    QSignalSpy changes(&library, &QueryLibrary::changed);
    tab->set_sql(QString::fromStdString(script));
    tab->execute(true);
    ASSERT_TRUE(test::process_events_until([&] { return !tab->runner().running(); }, 120000));
    ASSERT_TRUE(test::process_events_until([&] { return changes.count() > 0; }));
    ASSERT_EQ(library.history().size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        // The newest entry comes first: i = 0 reads index 999 and i = 999 reads index 0.
        const auto& entry = library.history()[static_cast<std::size_t>(kCount - 1 - i)];
        ASSERT_EQ(entry.sql, "SELECT " + std::to_string(i) + " AS n");
        ASSERT_TRUE(entry.ok);
        ASSERT_EQ(entry.database, pg.database);
    }
    // One signal per entry would give 1000 and fail here.
    EXPECT_LT(changes.count(), kCount);
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
