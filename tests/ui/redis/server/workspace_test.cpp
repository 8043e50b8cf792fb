// The Redis workspace on the test servers: connecting, database switches with the discard
// question, key tabs identified by database and key, the session, the More menu, read-only
// refusals and the Sentinel master-switch toast.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <algorithm>

#include "db/redis/client/connection.h"
#include "lib/i18n.h"
#include "redis_ui_fixture.h"
#include "support/follows_keymap.h"
#include "support/redis_databases.h"
#include "support/redis_failover.h"
#include "ui/actions/action.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/windows.h"
#include "ui/redis/bulk_delete.h"
#include "ui/redis/key_tree.h"
#include "ui/redis/redis_workspace.h"
#include "ui/title_bar/title_bar_parts.h"
#include "ui/title_bar/workspace_title.h"

namespace velmo::ui::redis::testing {
namespace {

using workspace::RedisWorkspace;

// A key tab with a settable number of staged edits, in place of the key editor.
class StagingKeyTab : public tabs::KeyTabView {
  public:
    // Keeps the arguments the tab was opened with, so a test can read back which database and key
    // the workspace asked for.
    explicit StagingKeyTab(tabs::KeyTabArgs args) : args(std::move(args)) {}
    // The workspace's pending change count is made up from this, so setting `edits` is all a test
    // needs to do to bring up the discard question.
    std::size_t staged_edit_count() const override { return edits; }
    // Counts the call and loads nothing, so a test can assert that a tab was left alone.
    void reload() override { ++reloads; }
    // Raises an event in the tab's name, so the workspace reacts as it would to a change made in
    // that tab.
    void report(const tabs::KeyTabEvent& event) { raise(event); }

    tabs::KeyTabArgs args;
    std::size_t edits = 0;
    int reloads = 0;
};

// One workspace in a shown window against the standalone Redis server, with `StagingKeyTab` in
// place of the key view. A test calls `open`, usually followed by `connect_and_wait`, and only
// then uses the key browser or the tabs.
class WorkspaceOnServer : public RedisUi {
  protected:
    // When the server is missing, the macro ends this method early. GoogleTest then leaves out the
    // test body but still runs `TearDown`, with `workspace` and `driver` null.
    void SetUp() override {
        VELMO_REQUIRE_SERVER(s, test_servers::redis());
        // The macro declares `s` as a local of this method; the test bodies need the server later,
        // so it is copied into the fixture.
        server = s;
        prefix = unique_prefix();
        window.resize(1200, 800);
        window.show();
        // The factory is shared state outside the fixture and this lambda captures `this`, so it
        // must be in place before the first key tab opens and be taken out again in `TearDown`.
        // The caller takes the new tab over; `made` only watches it.
        tabs::tab_views().key_tab = [this](const tabs::KeyTabArgs& args) {
            auto* tab = new StagingKeyTab(args);
            made.push_back(tab);
            return tab;
        };
    }
    // The order matters: first the factory that points at this fixture goes, then dialogs a
    // stopped test left open, then the workspace, and last the keys on the server.
    void TearDown() override {
        tabs::tab_views() = {};
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        // Deleted by hand so that it is gone before the keys are dropped and before the manager,
        // which `shared_manager` hands out without ownership. After an early end of `SetUp` the
        // pointer is null and the delete does nothing.
        delete workspace.data();
        // Null when `SetUp` ended early or the test opened an unreachable record. Otherwise the
        // prefix is dropped in databases 0 and 3, the two these tests write to; a test writing to
        // another one needs a line here.
        if (driver) {
            drop(driver, 0, prefix);
            drop(driver, 3, prefix);
        }
    }
    // Returns before the connection is up, since the answer comes through the event loop. Pass
    // `reachable` as false for a record that cannot connect: `driver_of` expects a driver and
    // would fail the test.
    RedisWorkspace* open(storage::StoredConnectionConfig r, bool reachable = true) {
        save({r});
        if (reachable) driver = driver_of(r);
        workspace = new RedisWorkspace(shared_manager(), r.id, r, &window);
        workspace->resize(1100, 700);
        workspace->show();
        return workspace;
    }
    // Waits for two things, because the tests go on to search in the key browser at once and that
    // needs the browser's own driver, not just a connected workspace.
    bool connect_and_wait() {
        return wait_for(
            [&] { return workspace->connected() && workspace->key_browser()->driver(); });
    }
    // Uses the fixture's `driver`, which is null until `open` has run with a reachable record.
    tabs::KeyTabArgs key_args(std::uint32_t db, const std::string& key) {
        return {driver, db, key, false, &window};
    }
    // Gives null when no tab shows that key of that database, or when its view is not a
    // `StagingKeyTab`.
    StagingKeyTab* tab_of(std::uint32_t db, const std::string& key) {
        return dynamic_cast<StagingKeyTab*>(workspace->tabs()->key_view(db, key));
    }

    test_servers::RedisServer server;
    std::string prefix;
    QWidget window;
    // Becomes null by itself if the window deletes the workspace first, so `TearDown` cannot
    // delete it twice.
    QPointer<RedisWorkspace> workspace;
    std::shared_ptr<db::redis::KvDriver> driver;
    // In order of creation, so `back()` is the view made last. An entry turns null once its tab is
    // deleted.
    std::vector<QPointer<StagingKeyTab>> made;
};

// Runs the question both ways. With 2 staged edits, cancelling keeps database 0 and the tab, while
// confirming closes the tab and moves to database 3.
TEST_F(WorkspaceOnServer, SwitchingDatabasesAsksFirstWhenKeyTabsHoldEdits) {
    open(standalone_record(server, "kv"));
    ASSERT_TRUE(connect_and_wait());
    EXPECT_EQ(workspace->database(), 0u);
    EXPECT_EQ(workspace->rail_status(), 1);
    const auto& connected = std::get<workspace::ConnectedServer>(workspace->state());
    EXPECT_TRUE(connected.server_label.starts_with("Redis ")) << connected.server_label;
    EXPECT_EQ(connected.databases.size(), velmo::test::redis_db::kCount);

    workspace->on_key_browser_event(
        {key_browser::KeyBrowserEvent::OpenKey{prefix + "a", std::nullopt}});
    // An assertion, not an expectation: the next lines dereference the tab and `front()`.
    ASSERT_EQ(workspace->tabs()->tabs().size(), 1u);
    tab_of(0, prefix + "a")->edits = 2;
    workspace->tabs()->pin(workspace->tabs()->tabs().front().id);
    EXPECT_EQ(workspace->pending_change_count(), 2u);

    // The 3 is the database to go to, not a number of edits. The count of 2 in the dialog's title
    // comes from the staged edits.
    workspace->confirm_discard_key_edits(3);
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    auto* question = top_dialog<kit::Dialog>(&window);
    EXPECT_EQ(question->title(), QStringLiteral("Discard 2 uncommitted changes?"));
    question->cancel();
    // Lets anything the cancel has queued run first; otherwise the checks below could pass merely
    // because a switch had not happened yet.
    QApplication::processEvents();
    EXPECT_EQ(workspace->database(), 0u);
    EXPECT_EQ(workspace->tabs()->tabs().size(), 1u);

    workspace->confirm_discard_key_edits(3);
    // `top_dialog` passes over dialogs that are closing, so this finds the second question and not
    // the cancelled one.
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    top_dialog<kit::Dialog>(&window)->confirm();
    ASSERT_TRUE(wait_for([&] { return workspace->database() == 3u; }));
    EXPECT_TRUE(workspace->tabs()->tabs().empty());
    EXPECT_EQ(workspace->key_browser()->db(), 3u);
    // The session record follows the switch and holds the database as text.
    EXPECT_EQ(workspace->session_record()->database, "3");
    // Without staged edits the switch happens at once.
    workspace->confirm_discard_key_edits(0);
    // Read without running the event loop, so the switch must be complete when the call returns.
    EXPECT_EQ(workspace->database(), 0u);
}

// The same key bytes exist in databases 0 and 3. Tabs, reloads and removals must go by the pair of
// database and key; going by the key alone would mix the two up at each step below.
TEST_F(WorkspaceOnServer, AKeyTabBelongsToItsDatabase) {
    open(standalone_record(server, "kv"));
    ASSERT_TRUE(connect_and_wait());
    const auto key = prefix + "same";
    // Both keys are written before the search, so that the browser's scan of database 0 can find
    // its one.
    ASSERT_TRUE(driver->run_pipeline(0, {{"SET", key, "db0"}}));
    ASSERT_TRUE(driver->run_pipeline(3, {{"SET", key, "db3"}}));
    auto* browser = workspace->key_browser();
    // The text contains this test's own prefix, which keeps it apart from keys of tests running
    // alongside.
    browser->search_input()->setText(QString::fromStdString(key));
    browser->apply_search();
    ASSERT_TRUE(wait_for([&] { return browser->keys().contains(key); }));

    // The key of database 0 from the browser, the same bytes of database 3 from elsewhere.
    workspace->on_key_browser_event({key_browser::KeyBrowserEvent::OpenKey{key, std::nullopt}});
    workspace->tabs()->pin(workspace->tabs()->tabs().back().id);
    // Opened on the tab list directly, because the browser stays on database 0 and its events
    // carry no database.
    workspace->tabs()->open_key(key_args(3, key));
    ASSERT_EQ(workspace->tabs()->tabs().size(), 2u);
    auto* db0 = tab_of(0, key);
    auto* db3 = tab_of(3, key);
    // The inequality matters: a lookup that ignored the database would return one tab for both
    // calls.
    ASSERT_TRUE(db0 && db3 && db0 != db3);
    EXPECT_EQ(db3->args.database, 3u);

    // A change made in database 3 reloads no tab of database 0 and leaves the browser's list alone.
    db3->report({tabs::KeyTabEvent::KeyChanged{key}});
    // The browser and this tab are both on database 0, so a handler comparing only the key would
    // have counted a reload here.
    EXPECT_EQ(db0->reloads, 0);
    // Deleted on the server as well, in database 3 only, so the report that follows is true and
    // the key of database 0 still exists.
    ASSERT_TRUE(driver->run_pipeline(3, {{"DEL", key}}));
    db3->report({tabs::KeyTabEvent::KeyDeleted{key}});
    QApplication::processEvents();
    EXPECT_TRUE(browser->keys().contains(key));
    // The report closed the tab of database 3, so `db3` must not be used from here on.
    ASSERT_EQ(workspace->tabs()->tabs().size(), 1u);
    EXPECT_EQ(workspace->tabs()->tabs().front().database, 0u);
    // The same change in database 0 does reach it.
    tab_of(0, key)->report({tabs::KeyTabEvent::KeyDeleted{key}});
    // The key still exists in database 0 on the server, and the event loop has not run since the
    // report. The row therefore goes because of the event itself and not through a new scan.
    EXPECT_FALSE(browser->keys().contains(key));
}

// Opening key tabs never widens the window: neither the tab row, which scrolls, nor a tab whose
// content asks for more width than the window has.
TEST_F(WorkspaceOnServer, OpeningKeyTabsNeverWidensTheWindow) {
    open(standalone_record(server, "kv"));
    ASSERT_TRUE(connect_and_wait());
    window.resize(1200, 800);
    workspace->resize(1200, 800);
    QApplication::processEvents();
    // The baseline, taken with no tab open. Each later measurement must equal it exactly.
    const int minimum = workspace->minimumSizeHint().width();
    // A precondition: if the empty workspace already needed 1200 px, the width checks below would
    // say nothing about the tabs.
    ASSERT_LT(minimum, 1200);
    struct Case {
        const char* name;
        int content_width;  // the least width the tab's content asks for
    };
    const Case cases[] = {{"narrow content", 300}, {"content wider than the window", 1600}};
    // Counts on across both cases, giving keys 0 to 7 and then 8 to 15. Starting again at 0 would
    // name keys that already have a tab.
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 8; ++i) {
            const auto key = prefix + "session:user:" + std::to_string(opened++) + ":profile";
            workspace->tabs()->open_key(key_args(0, key));
            workspace->tabs()->pin(workspace->tabs()->tabs().back().id);
            // `made.back()` is the view the factory has just built for this key. In the second
            // case it asks for 1600 px inside a 1200 px window.
            made.back()->setMinimumWidth(c.content_width);
            // Qt passes size changes up through posted events, so without this the hint could
            // still be the one from before the new tab.
            QApplication::processEvents();
            EXPECT_EQ(workspace->minimumSizeHint().width(), minimum) << opened;
            EXPECT_EQ(workspace->width(), 1200);
        }
    }
    // Two cases of eight keys; the total also shows that no open replaced an earlier tab.
    EXPECT_EQ(workspace->tabs()->tabs().size(), 16u);
}

// A standalone server does not report a cluster, so the topology is made by hand and given to the
// workspace. The move from database 3 to 0 has to pass through the same question as a switch by
// the user.
TEST_F(WorkspaceOnServer, ATopologyThatSaysClusterGoesToDatabaseZeroThroughTheQuestion) {
    auto r = standalone_record(server, "kv");
    r.database = "3";
    open(r);
    ASSERT_TRUE(connect_and_wait());
    ASSERT_EQ(workspace->database(), 3u);
    workspace->tabs()->open_key_pinned(key_args(3, prefix + "k"));
    // One staged edit is enough to make the workspace ask before it leaves database 3.
    tab_of(3, prefix + "k")->edits = 1;
    db::redis::RedisTopology cluster;
    db::redis::TopologyNode node;
    node.address = "127.0.0.1:1";
    node.id = "n1";
    // One node holding the slots 0 to 16383, which is the whole slot range of a Redis cluster.
    node.slot_ranges = {{0, 16383}};
    cluster.nodes.push_back(node);
    workspace->apply_topology(cluster);
    // The workspace counts as a cluster at once, while its database stays 3 until the question is
    // answered.
    ASSERT_TRUE(workspace->cluster());
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    // Nothing is dropped before the user says so.
    EXPECT_EQ(workspace->database(), 3u);
    EXPECT_EQ(workspace->tabs()->tabs().size(), 1u);
    top_dialog<kit::Dialog>(&window)->confirm();
    ASSERT_TRUE(wait_for([&] { return workspace->database() == 0u; }));
    EXPECT_TRUE(workspace->tabs()->tabs().empty());
}

// The state is given before the connection is up. The tabs wait, then open in database 3 without
// the entry that cannot be read, and the active index is adjusted to the shorter list.
TEST_F(WorkspaceOnServer, ARestoredSessionReopensItsTabsOnceConnected) {
    open(standalone_record(server, "kv"));
    session_state::WorkspaceSession saved;
    saved.connection_id = "kv";
    // The text with a leading plus must still be read as database 3.
    saved.database = "+3";
    // Without its first two characters the item id is the key in hex, the form a saved tab holds.
    // "abc" has three digits and so no whole number of bytes.
    saved.tabs = {
        session_state::tab::RedisKey{key_browser::key_item_id(prefix + "k").substr(2), true},
        session_state::tab::RedisKey{"abc", true}, session_state::tab::RedisAcl{}};
    // Counts in the saved list, where 2 is the ACL tab. With the entry before it skipped, the same
    // tab is index 1 after the restore.
    saved.active = 2;
    workspace->apply_restored_state(saved);
    // Until the connection is up, the session record keeps the tabs it was given.
    if (!workspace->connected()) {
        EXPECT_EQ(workspace->session_record()->tabs, saved.tabs);
    }
    ASSERT_TRUE(connect_and_wait());
    // Waited for separately, as being connected does not by itself mean that the saved tabs have
    // been opened.
    ASSERT_TRUE(wait_for([&] { return !workspace->has_pending_tabs(); }));
    EXPECT_EQ(workspace->database(), 3u);
    const auto& restored = workspace->tabs()->tabs();
    ASSERT_EQ(restored.size(), 2u);  // the key_hex of odd length is skipped
    EXPECT_EQ(restored[0].key, prefix + "k");
    EXPECT_EQ(restored[0].database, 3u);
    EXPECT_EQ(restored[1].kind, tabs::RedisTabKind::Acl);
    // Compared by id: the saved index 2 would lie past the end of the two restored tabs.
    EXPECT_EQ(workspace->tabs()->active(), restored[1].id);
    const auto record = workspace->session_record();
    EXPECT_EQ(record->tabs.size(), 2u);
    // The record written now counts in the new list, so saving and restoring again would pick the
    // same tab.
    EXPECT_EQ(record->active, 1u);
}

// Focus given to the workspace itself goes on into the active tab, not into the key search.
TEST_F(WorkspaceOnServer, FocusOnTheWorkspaceGoesIntoTheActiveTab) {
    open(standalone_record(server, "kv"));
    ASSERT_TRUE(connect_and_wait());
    // Qt reports a focus widget only while one of the application's windows is active, so
    // activation comes first and is waited for.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    workspace->open_console_tab();
    ASSERT_NE(workspace->tabs()->active_tab(), nullptr);
    QWidget* console = workspace->tabs()->active_tab()->view.data();
    ASSERT_NE(console, nullptr);
    // Focus starts in the key search, so the test passes only if it really moves from there into
    // the tab.
    workspace->key_browser()->search_input()->setFocus(Qt::OtherFocusReason);
    workspace->setFocus(Qt::OtherFocusReason);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The console may hand the focus on to a child widget, so either one is accepted.
    EXPECT_TRUE(focused == console || console->isAncestorOf(focused))
        << focused->objectName().toStdString();
}

// Read-only has to hold in several places: the menu's entries, a direct request, the application's
// actions and the key browser. Each is checked by itself.
TEST_F(WorkspaceOnServer, TheMoreMenuAndTheReadOnlyRefusals) {
    auto r = standalone_record(server, "kv");
    r.write_protection = storage::WriteProtection::ReadOnly;
    open(r);
    ASSERT_TRUE(connect_and_wait());
    // Whether the menu has a Topology entry depends on what the server reports, so the entries are
    // counted only once that is known.
    ASSERT_TRUE(wait_for([&] { return workspace->topology().has_value(); }));
    // The caller deletes the menu, hence the `unique_ptr`.
    std::unique_ptr<QMenu> menu(workspace->more_menu());
    QStringList entries;
    for (auto* action : menu->actions()) {
        if (!action->isSeparator()) entries << action->objectName();
    }
    EXPECT_EQ(entries.size(), 10);  // no Topology on a standalone server
    // Import and restore write to the server and are disabled; a backup only reads and stays
    // enabled.
    EXPECT_FALSE(menu->findChild<QAction*>("redis-more-import")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>("redis-more-restore")->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>("redis-more-backup")->isEnabled());
    // Asks for the restore without going through the disabled menu entry, so the refusal must come
    // from `open_transfer` itself.
    workspace->open_transfer({workspace::TransferRequest::Restore{}});
    EXPECT_TRUE(
        has_toast(&window, QStringLiteral("Read-only connection; cannot import or restore")));
    EXPECT_TRUE(actions::handles(workspace, "workspace::BackupDatabase"));
    EXPECT_FALSE(actions::handles(workspace, "workspace::RestoreDatabase"));
    EXPECT_TRUE(workspace->key_browser()->read_only());
    // The New Key action refuses on a read-only connection.
    ASSERT_TRUE(actions::dispatch("redis_workspace::NewKey", workspace->key_browser()));
    EXPECT_TRUE(has_toast(&window, QStringLiteral("Read-only connection; cannot modify keys")));

    // Close Tab closes the tab when there is one; the sidebar toggle switches the split's id.
    workspace->open_console_tab();
    ASSERT_EQ(workspace->tabs()->tabs().size(), 1u);
    EXPECT_EQ(workspace->tabs()->tabs().front().title, QStringLiteral("Console 1"));
    // Sent from the key browser, to show that the action closes the active tab although it starts
    // outside that tab.
    ASSERT_TRUE(actions::dispatch("content_tabs::CloseTab", workspace->key_browser()));
    EXPECT_TRUE(workspace->tabs()->tabs().empty());
    // A real click instead of `toggle_sidebar`, so the button's connection is covered too.
    QTest::mouseClick(workspace->findChild<QWidget*>("redis-toggle-sidebar"), Qt::LeftButton);
    EXPECT_FALSE(workspace->sidebar_visible());
    // The splitter's object name carries the sidebar's state: "redis-split-true" while it is shown
    // and "redis-split-false" while it is hidden.
    EXPECT_NE(workspace->findChild<QWidget*>("redis-split-false"), nullptr);
}

// The application's Users and Process List, from the Window menu, a key or the search, open what
// the more menu's entries open, and only once that menu is offered.
TEST_F(WorkspaceOnServer, TheApplicationsServerTabsOpenWhatTheMoreMenuOffers) {
    struct Case {
        const char* action;
        const char* more_entry;
        tabs::RedisTabKind kind;
        // Compared for the Server tab only; in the Acl row the value has no effect.
        tabs::ServerPage page;
    };
    constexpr Case kCases[] = {
        {"content_tabs::ShowUsers", "redis-more-acl", tabs::RedisTabKind::Acl,
         tabs::ServerPage::Info},
        {"content_tabs::ShowProcessList", "redis-more-clients", tabs::RedisTabKind::Server,
         tabs::ServerPage::Clients},
    };
    open(standalone_record(server, "kv"));
    // The connection's answer comes through the event loop, which has not run yet.
    ASSERT_FALSE(workspace->connected());
    for (const auto& c : kCases) EXPECT_FALSE(actions::reachable(c.action, workspace)) << c.action;
    ASSERT_TRUE(connect_and_wait());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.action);
        // Built anew in each round, so the entry's state is the current one and not that of an
        // earlier menu.
        std::unique_ptr<QMenu> menu(workspace->more_menu());
        ASSERT_TRUE(menu->findChild<QAction*>(c.more_entry)->isEnabled());
        EXPECT_TRUE(actions::reachable(c.action, workspace->key_browser()));
        ASSERT_TRUE(actions::dispatch(c.action, workspace->key_browser()));
        const auto* tab = workspace->tabs()->active_tab();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->kind, c.kind);
        if (c.kind == tabs::RedisTabKind::Server) {
            EXPECT_EQ(tab->page, c.page);
        }
    }
    // Two actions and two tabs: neither action reused or replaced the other's tab.
    EXPECT_EQ(workspace->tabs()->tabs().size(), std::size(kCases));
}

// Port 1 stands for a server that does not answer. The test follows the failure through the state,
// the rail, the main area and the database picker, and then sets off a second attempt.
TEST_F(WorkspaceOnServer, AFailedConnectShowsItsErrorAndRefreshTriesAgain) {
    auto r = standalone_record(server, "kv");
    r.port = 1;
    open(r, false);
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<workspace::Failed>(workspace->state()); }));
    // 2 is the failed status; a connected workspace reports 1.
    EXPECT_EQ(workspace->rail_status(), 2);
    EXPECT_FALSE(std::get<workspace::Failed>(workspace->state()).text.empty());
    EXPECT_EQ(workspace->key_browser()->empty_text(), QStringLiteral("Connecting…"));
    // The main area is the shared icon item: muted icon and title, the error as its second line.
    auto* failed = workspace->findChild<ui::content::status_bar::EmptyState*>("redis-failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->isVisible());
    EXPECT_EQ(failed->title_label()->text(), QStringLiteral("Cannot connect"));
    EXPECT_EQ(failed->icon()->path(), QStringLiteral("icons/triangle-alert.svg"));
    EXPECT_EQ(failed->description_label()->text().toStdString(),
              std::get<workspace::Failed>(workspace->state()).text);
    EXPECT_NE(workspace->findChild<ui::content::status_bar::EmptyState*>("redis-connecting"),
              nullptr);
    // The database picker has nothing to list yet, and says so in the Redis window's words.
    ASSERT_TRUE(actions::dispatch("quick_open::SwitchDatabase", workspace->key_browser()));
    EXPECT_TRUE(has_toast(&window, kit::tr("redis.workspace.connection_not_yet_established")));
    // Taken just before the event, because the number goes up by one with each connect.
    const auto generation = workspace->generation();
    // A keys-changed event while failed starts a new connect.
    workspace->on_key_browser_event({key_browser::KeyBrowserEvent::KeysChanged{}});
    // Checked before the event loop runs: the event starts exactly one connect, and does so at
    // once.
    EXPECT_EQ(workspace->generation(), generation + 1);
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<workspace::Failed>(workspace->state()); }));
}

TEST_F(WorkspaceOnServer, ALateTopologyAnswerOfAnOlderReadIsDropped) {
    open(standalone_record(server, "kv"));
    ASSERT_TRUE(connect_and_wait());
    // The workspace's own read must have arrived first; otherwise it could replace the hand-made
    // topology or change the read number in the middle of the test.
    ASSERT_TRUE(wait_for([&] { return workspace->topology().has_value(); }));
    ASSERT_EQ(workspace->topology()->nodes.size(), 1u);
    const auto current = workspace->key_browser()->driver();
    ASSERT_NE(current, nullptr);
    // A cluster of three masters, as a late answer would bring it.
    db::redis::RedisTopology cluster;
    // All three nodes carry the same slot range. That does not matter here, as the test only looks
    // at the number of nodes.
    for (const char* address : {"10.0.0.1:7000", "10.0.0.2:7000", "10.0.0.3:7000"})
        cluster.nodes.push_back(
            {address, {{0, 5460}}, "master", std::string(address), std::nullopt});
    const auto newest = workspace->topology_reads();
    // The number is unsigned, so `newest - 1` at 0 would wrap round to the largest value and no
    // longer stand for an older read.
    ASSERT_GT(newest, 0u);
    // An older read changes nothing.
    workspace->take_topology_read(newest - 1, current, cluster);
    EXPECT_EQ(workspace->topology()->nodes.size(), 1u);
    EXPECT_EQ(workspace->database(), 0u);
    // The newest read of the current connection is applied.
    workspace->take_topology_read(newest, current, cluster);
    EXPECT_EQ(workspace->topology()->nodes.size(), 3u);
}

TEST_F(WorkspaceOnServer, TheHeaderFoldsTheApplicationMenuOnNarrowWindows) {
    auto r = standalone_record(server, "kv");
    // The header exists without a connection, so an unreachable port is enough and the test puts
    // nothing on the server.
    r.port = 1;
    open(r, false);
    auto* slot = workspace->findChild<title_bar::MenuSlot*>("title-menu-slot");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->menu_bar(), nullptr);
    // The widths alternate, so the menu folds and unfolds more than once. Less the 12 px, 1179
    // leaves 1167 and folds, while 1181 leaves 1169 and does not, which places the limit between
    // those two.
    const std::pair<int, bool> widths[] = {
        {1100, true}, {1200, false}, {1179, true}, {1181, false}};
    for (const auto& [width, folded] : widths) {
        workspace->resize(width, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(slot->collapsed(), folded) << width;  // 12 px of host inset come off the width
        // The button and the menu bar take turns: exactly one of them shows at any width.
        EXPECT_EQ(slot->menu_button()->isVisibleTo(workspace), folded) << width;
        EXPECT_EQ(slot->menu_bar()->isVisibleTo(workspace), !folded) << width;
    }
}

// The header is the shared title bar, given the sidebar's width as the split lays it out (none
// while the sidebar is hidden); the application menu sits where a press does not move the window.
TEST_F(WorkspaceOnServer, TheHeaderIsGivenTheSidebarWidth) {
    auto r = standalone_record(server, "kv");
    r.port = 1;
    open(r, false);
    QCoreApplication::processEvents();
    auto* bar = workspace->title_bar();
    auto* sidebar = workspace->findChild<QWidget*>("redis-sidebar");
    ASSERT_TRUE(bar && sidebar);
    // The bar learns the width from the sidebar's resize, once the split has laid it out.
    EXPECT_TRUE(wait_for([&] { return bar->length() == sidebar->width(); }));
    // The sidebar's width before anyone drags the split; the 40 px drag below takes it to 300.
    EXPECT_EQ(bar->length(), 260);
    auto* slot = workspace->findChild<title_bar::MenuSlot*>("title-menu-slot");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->parentWidget()->objectName(), "title-bar-fill");
    // Dragging the split's handle 40 px to the right.
    auto* split = workspace->findChild<QSplitter*>("redis-split-true");
    ASSERT_TRUE(split);
    // Qt numbers a splitter's handles from 0 and keeps handle 0 hidden, so the one between the
    // sidebar and the main area is 1.
    auto* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(40, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(40, 0));
    EXPECT_EQ(sidebar->width(), 300);
    EXPECT_EQ(bar->length(), 300);
    workspace->toggle_sidebar();
    // Hiding sets the length to 0 at once, while showing again is waited for, since the width then
    // comes from the sidebar's resize.
    EXPECT_EQ(bar->length(), 0);
    workspace->toggle_sidebar();
    EXPECT_TRUE(wait_for([&] { return bar->length() == sidebar->width(); }));
    // The dragged width survives hiding; the sidebar does not fall back to 260.
    EXPECT_EQ(bar->length(), 300);
}

// The header's own texts follow a change of the interface language: the write-mode badge, the
// folded menu button and the tools' tooltips.
// The header's refresh and console buttons and the key list's refresh name the keys as bound,
// also after a rebind while they are shown.
TEST_F(WorkspaceOnServer, KeyHintsNameTheCurrentBindings) {
    auto r = standalone_record(server, "kv");
    r.port = 1;
    open(r, false);
    // Returns a function that looks the widget up on each call, so the tooltip is read as it
    // stands after a rebind. A missing widget yields "none", which fails the comparison instead of
    // dereferencing null.
    const auto tip = [this](const char* id) {
        return [this, id] {
            auto* widget = workspace->findChild<QWidget*>(id);
            return widget ? widget->toolTip() : QString("none");
        };
    };
    // Each row names a binding, the key to rebind it to and the tooltip that must follow.
    // "data.refresh" appears twice because the header and the key list each have a refresh button.
    velmo::test::expect_texts_follow_keymap({
        {"data.refresh", "alt-f2", tip("redis-refresh")},
        {"tabs.new_query", "alt-f3", tip("redis-open-console")},
        {"data.refresh", "alt-f2", tip("key-refresh")},
    });
}

TEST_F(WorkspaceOnServer, TheHeaderFollowsTheInterfaceLanguage) {
    auto r = standalone_record(server, "kv");
    r.port = 1;
    open(r, false);
    // Narrow enough to fold the menu, so the folded button whose tooltip is read is in use.
    workspace->resize(900, 700);
    QCoreApplication::processEvents();
    auto* badge = workspace->findChild<title_bar::WriteModeBadge*>("title-mode");
    auto* slot = workspace->findChild<title_bar::MenuSlot*>("title-menu-slot");
    ASSERT_TRUE(badge && badge->label() && slot);
    const std::vector<const char*> tools = {"redis-refresh", "redis-open-console", "redis-more",
                                            "redis-toggle-sidebar"};
    // Collects the texts in a fixed order, so two calls can be compared index by index. The
    // badge's label comes first, which the `front()` checks rely on.
    const auto texts = [&] {
        std::vector<QString> out = {badge->label()->text(), badge->toolTip(),
                                    slot->menu_button()->toolTip()};
        for (const char* id : tools) out.push_back(workspace->findChild<QWidget*>(id)->toolTip());
        return out;
    };
    const auto english = texts();
    EXPECT_EQ(english.front(), "Read-write");
    // The locale is shared by the whole process. It is set back to English before the next check,
    // so a failing assertion cannot leave later tests in Chinese.
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto chinese = texts();
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(chinese.front().toStdString(),
              lib::i18n::try_translate_in("zh-CN", "title_bar.mode.read_write"));
    ASSERT_EQ(chinese.size(), english.size());
    // Every text must differ from its English form, which catches a single one that was set when
    // the header was built and not renewed.
    for (std::size_t i = 0; i < english.size(); ++i)
        EXPECT_NE(chinese[i], english[i]) << english[i].toStdString();
    EXPECT_EQ(texts(), english);
}

// Built on `RedisUi` alone, so its test makes its own window and workspace and deletes the
// workspace itself.
class ClusterWorkspace : public RedisUi, public ::testing::WithParamInterface<Product> {};

TEST_P(ClusterWorkspace, StaysInDatabaseZeroAndBulkDeletesAcrossItsSlots) {
    const bool valkey = GetParam() == Product::Valkey;
    VELMO_REQUIRE_SERVER(c,
                         valkey ? test_servers::valkey_cluster() : test_servers::redis_cluster());
    auto r = record("cluster", valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
    r.host = c.host;
    r.port = static_cast<std::uint16_t>(c.ports.front());
    r.redis.mode = storage::RedisMode::Cluster;
    // A cluster has only database 0, so the 3 in the record must be ignored. The first check comes
    // before the connection is up, when the record's mode is all there is to go by.
    r.database = "3";
    save({r});
    const auto prefix = unique_prefix();
    QWidget window;
    window.show();
    auto* ws = new RedisWorkspace(shared_manager(), r.id, r, &window);
    EXPECT_EQ(ws->database(), 0u);
    EXPECT_TRUE(ws->cluster());
    // The message looks at the variant first, because `std::get` throws when the state is
    // something other than `Failed`.
    ASSERT_TRUE(wait_for([&] { return ws->connected(); }))
        << (std::holds_alternative<workspace::Failed>(ws->state())
                ? std::get<workspace::Failed>(ws->state()).text
                : "");
    ASSERT_TRUE(wait_for([&] { return ws->topology().has_value(); }));
    EXPECT_TRUE(ws->cluster());
    EXPECT_EQ(ws->database(), 0u);
    auto driver = std::get<workspace::ConnectedServer>(ws->state()).driver;
    fill(driver, 0, prefix, 700);  // keys in every master's slots
    auto* browser = ws->key_browser();
    browser->search_input()->setText(QString::fromStdString(prefix + "*"));
    browser->apply_search();
    // The condition also does the work: whenever the browser is idle with pages left, it asks for
    // the next one. It holds only when the cursor is done and no load is running.
    ASSERT_TRUE(wait_for([&] {
        if (!browser->loading() && !browser->cursor().done()) browser->load_next_page();
        return browser->cursor().done() && !browser->loading();
    }));
    // An exact count, so a master left out or a key listed twice both fail here.
    EXPECT_EQ(browser->keys().size(), 700u);
    // Collects every call, so the comparison with {700} shows the number and also that the
    // callback ran once.
    std::vector<std::uint64_t> done;
    auto dialog = QPointer<bulk_delete::BulkDelete>(bulk_delete::open_bulk_delete(
        &window, driver, 0, prefix + "*", [&](std::uint64_t n) { done.push_back(n); }));
    // The dialog counts the matching keys first; the deletion is started only after it is ready.
    ASSERT_TRUE(
        wait_for([&] { return std::holds_alternative<bulk_delete::Ready>(dialog->phase()); }));
    EXPECT_EQ(dialog->summary_label()->text(), QStringLiteral("Will delete 700 keys"));
    dialog->confirm_input()->setText(QStringLiteral("DELETE"));
    dialog->start_delete();
    ASSERT_TRUE(wait_for([&] { return !done.empty(); }));
    EXPECT_EQ(done, (std::vector<std::uint64_t>{700}));
    // Asks the server about one key instead of relying on the dialog's number. The bulk delete has
    // also removed the test's keys, so no `drop` follows.
    EXPECT_FALSE(exists(driver, 0, prefix + "0"));
    delete ws;
}

// `product_name` turns the parameter into the end of the test's name, "Redis" or "Valkey", in
// place of a bare index.
INSTANTIATE_TEST_SUITE_P(Servers, ClusterWorkspace,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

// Like the cluster's fixture it brings no window or workspace, so the test below owns both.
class SentinelWorkspace : public RedisUi, public ::testing::WithParamInterface<Product> {};

TEST_P(SentinelWorkspace, FindsTheMasterAndShowsItOnTheCard) {
    const bool valkey = GetParam() == Product::Valkey;
    VELMO_REQUIRE_SERVER(s, valkey ? test_servers::valkey_sentinel() : test_servers::sentinel());
    auto r =
        sentinel_record(s, "sentinel", valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
    r.database = "2";
    save({r});
    QWidget window;
    window.show();
    auto* ws = new RedisWorkspace(shared_manager(), r.id, r, &window);
    // Unlike a cluster, the servers behind a Sentinel have numbered databases, so the record's 2
    // stays, before connecting and after.
    EXPECT_EQ(ws->database(), 2u);
    ASSERT_TRUE(wait_for([&] { return ws->connected() && ws->topology().has_value(); }))
        << (std::holds_alternative<workspace::Failed>(ws->state())
                ? std::get<workspace::Failed>(ws->state()).text
                : "");
    EXPECT_TRUE(ws->topology()->sentinel.has_value());
    EXPECT_TRUE(ws->sentinel_or_cluster());
    // Sentinel shares the topology features with a cluster but must not count as one, or the
    // workspace would be held to database 0.
    EXPECT_FALSE(ws->cluster());
    EXPECT_EQ(ws->database(), 2u);
    std::unique_ptr<QMenu> menu(ws->more_menu());
    EXPECT_NE(menu->findChild<QAction*>("redis-more-topology"), nullptr);
    // Released before `ws` is deleted by hand; otherwise the menu would outlive the workspace that
    // built it until the end of the scope.
    menu.reset();
    const auto* card = ws->findChild<connection_switcher::ConnectionCardView*>();
    ASSERT_NE(card, nullptr);
    // Stops at the colon, since the master's port is not fixed.
    EXPECT_NE(card->card().subtitle.find("Sentinel \u00b7 Master 127.0.0.1:"), std::string::npos)
        << card->card().subtitle;
    delete ws;
}

INSTANTIATE_TEST_SUITE_P(Servers, SentinelWorkspace,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

// The fail-over set is this test's alone: it moves the master.
TEST_F(RedisUi, AMasterSwitchShowsTheToast) {
    VELMO_REQUIRE_SERVER(s, test_servers::failover_sentinel());
    // Held for the whole test. As the first object declared after the server, it is destroyed
    // after the window and the connection.
    const test_servers::FailoverLock lock(s);
    auto r = sentinel_record(s, "fo", storage::DbKind::Redis);
    save({r});
    // A connection of the test's own to the Sentinel, so it takes the Sentinel's password and not
    // the data nodes'.
    db::redis::client::ConnectInfo info;
    info.host = s.host;
    info.port = static_cast<std::uint16_t>(s.port);
    info.password = s.password;
    auto asked = db::redis::client::Connection::open(info, std::chrono::seconds(5));
    ASSERT_TRUE(asked) << asked.error().text;
    // A watcher of an earlier test's process may still be subscribed: only a new one is this
    // workspace's.
    const auto earlier = velmo::test::sentinel_subscribers(**asked);
    QWidget window;
    window.show();
    // Created only after the earlier subscribers were noted; the other way round, this workspace's
    // watcher could be among them and the wait below would never see a new one.
    auto* ws = new RedisWorkspace(shared_manager(), r.id, r, &window);
    ASSERT_TRUE(wait_for([&] { return ws->connected(); }))
        << (std::holds_alternative<workspace::Failed>(ws->state())
                ? std::get<workspace::Failed>(ws->state()).text
                : "");
    ASSERT_TRUE(wait_for([&] { return ws->topology().has_value(); }));
    EXPECT_TRUE(ws->sentinel_or_cluster());
    // The watcher must be listening before the master moves.
    ASSERT_TRUE(wait_for(
        [&] {
            const auto now = velmo::test::sentinel_subscribers(**asked);
            // One id that was not there before is enough; ids from the earlier set may come and go
            // meanwhile.
            return std::any_of(now.begin(), now.end(),
                               [&](const auto& id) { return !earlier.contains(id); });
        },
        60000));
    // Matches the beginning only, because the addresses after it depend on which server is
    // promoted.
    const auto toasted = [&] {
        for (const auto& text : toasts(&window)) {
            if (text.startsWith(QStringLiteral("Master switched: "))) return true;
        }
        return false;
    };
    // An empty result means the switch was noticed; anything else is printed as the reason. The
    // callback gives the toast up to 30 seconds.
    ASSERT_EQ(velmo::test::fail_over_noticed(**asked, s.master_name,
                                             [&] { return wait_for(toasted, 30000); }),
              "");
    // Reads the toasts again for the full text and keeps the last match. If none is left, the text
    // is empty and the check for the arrow fails.
    QString shown;
    for (const auto& text : toasts(&window)) {
        if (text.startsWith(QStringLiteral("Master switched: "))) shown = text;
    }
    EXPECT_TRUE(shown.contains(QStringLiteral(" → "))) << shown.toStdString();
    // Ends the workspace while `lock` is still held, so it is gone before another test can move
    // the master.
    delete ws;
}

}  // namespace
}  // namespace velmo::ui::redis::testing
