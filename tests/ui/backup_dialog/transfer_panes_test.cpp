// The welcome window's SQL backup and restore panes in their transfer host over two SQLite
// connections: while a run goes on the picker holds its connection and database, so the pane that
// runs cannot be deleted under it; once the run ends the picker is free again.

#include "ui/restore_dialog/transfer_panes.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPointer>
#include <fstream>
#include <functional>

#include "engine_wiring/engine_openers.h"
#include "lib/i18n.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/restore_dialog/restore_view.h"
#include "ui/welcome/transfer_picker/transfer_window.h"

namespace velmo::ui {
namespace {

using storage::testing::TempFolder;
using welcome::transfer_picker::TransferHost;
using welcome::transfer_picker::TransferMode;

// A statement SQLite works on until it is interrupted.
constexpr const char* kLongStatement =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
    "SELECT count(*) FROM c";

// Sets up a real connection manager with two SQLite files, shop and other, so the test can try to
// switch from one to the other in the middle of a run.
class SqlTransferPanes : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        // Done before a TransferHost is built, since the host is to find the backup and restore
        // panes by itself.
        restore_dialog::register_transfer_panes();
        storage::ConnectionManagerServices services;
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        manager_ = std::make_shared<storage::ConnectionManager>(dir_ / "connections.json",
                                                                std::move(services));
        for (const char* id : {"shop", "other"}) {
            storage::StoredConnectionConfig record;
            record.id = id;
            record.name = id;
            record.kind = storage::DbKind::Sqlite;
            record.path = dir_ / (std::string(id) + ".sqlite");
            // An empty file is a valid SQLite database without tables, so creating it is all the
            // setup a connection needs.
            std::ofstream(*record.path).close();
            records_.push_back(std::move(record));
        }
    }

    // Declared before the manager and so destroyed after it: the connections are let go before
    // their folder is removed.
    TempFolder dir_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    std::vector<storage::StoredConnectionConfig> records_;
};

TEST_F(SqlTransferPanes, ThePickerHoldsWhileThePaneRuns) {
    const std::filesystem::path script = dir_ / "slow.sql";
    // The quick CREATE TABLE comes first, then a statement that counts up to two billion, so the
    // run is still going while the picker is checked.
    std::ofstream(script) << "CREATE TABLE a (x);\n" << kLongStatement << ";\n";
    // Rows enough for the backup to be stopped while it writes them.
    auto shop = manager_->get_driver(records_.front());
    ASSERT_TRUE(shop);
    // The recursive query starts at 1 and stops adding at 2000000, which gives two million rows.
    // With fewer, the backup might finish before the checks that need it running.
    ASSERT_TRUE((*shop)->execute(std::nullopt,
                                 "CREATE TABLE many AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                 "SELECT i + 1 FROM n WHERE i < 2000000) SELECT i FROM n",
                                 0));
    struct Case {
        // Yields an empty function when the pane cannot be found or does not load; the loop tests
        // for that before calling it.
        TransferMode mode;
        // Starts a run of the host's pane that goes on until stopped; the pane's running().
        std::function<std::function<bool()>(TransferHost&)> start;
        std::function<void(TransferHost&)> stop;
    };
    const Case cases[] = {
        {TransferMode::Restore,
         [&](TransferHost& host) -> std::function<bool()> {
             auto* view = host.findChild<restore_dialog::RestoreView*>();
             if (!view) return nullptr;
             view->set_backup_file(script.string());
             view->start_restore();
             return [view] { return view->running(); };
         },
         [](TransferHost& host) {
             host.findChild<restore_dialog::RestoreView*>()->stop_restore();
         }},
        {TransferMode::Backup,
         [&](TransferHost& host) -> std::function<bool()> {
             // If the host deleted the pane during a run, this pointer would turn null and the
             // function returned below would answer false, so the test fails on a check instead of
             // reading a dead widget. The backup also waits for loading to end, as its objects
             // come from the loaded list.
             QPointer<backup_dialog::BackupView> view;
             if (!test::process_events_until([&] {
                     view = host.findChild<backup_dialog::BackupView*>();
                     return view && !view->loading();
                 }))
                 return nullptr;
             view->start_backup((dir_ / "out.sql").string());
             return [view] { return view && view->running(); };
         },
         [](TransferHost& host) { host.findChild<backup_dialog::BackupView*>()->stop_backup(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode == TransferMode::Restore ? "restore" : "backup");
        // Each case gets a host of its own, so the second does not inherit the first one's choice
        // of connection.
        TransferHost host(c.mode, manager_, records_, std::string("shop"));
        EXPECT_TRUE(host.picker_footer()->isHidden()) << "the pane brings its own footer";
        auto running = c.start(host);
        ASSERT_TRUE(running && running());
        EXPECT_FALSE(host.findChild<QWidget*>("backup-database") ||
                     host.findChild<QWidget*>("restore-database"))
            << "the window's picker names the source; the pane draws no target line";
        auto* connections = host.source_view()->connection_select();
        auto* databases = host.source_view()->database_select();
        EXPECT_TRUE(host.source()->busy());
        EXPECT_FALSE(connections->isEnabled());
        EXPECT_FALSE(databases->isEnabled());
        // A pick that reaches the picker anyway changes nothing: the running pane stays.
        host.source()->connection_selected("other");
        EXPECT_EQ(host.source()->chosen_connection()->id, "shop");
        // Replacing a pane may be put off to the event queue. Running the queue first gives such a
        // late deletion the chance to show before the pane is asked again.
        EXPECT_TRUE(test::run_queued_events());
        EXPECT_TRUE(running());

        c.stop(host);
        // Stopping is only a request, so the run's end is waited for before the picker is expected
        // to be free.
        ASSERT_TRUE(test::process_events_until([&] { return !running(); }, 20000));
        EXPECT_FALSE(host.source()->busy());
        EXPECT_TRUE(connections->isEnabled());
        EXPECT_TRUE(databases->isEnabled());
        // The same call that was ignored during the run now takes effect, which shows that it was
        // the run that held the picker.
        host.source()->connection_selected("other");
        EXPECT_EQ(host.source()->chosen_connection()->id, "other");
    }
}

}  // namespace
}  // namespace velmo::ui
