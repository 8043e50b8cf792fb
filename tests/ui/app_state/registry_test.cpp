/*
 * Opens, edits and closes windows through the functions in windows:: and then checks what AppState
 * holds: the open connections with their order numbers, the connection windows, the pending
 * restores and the session snapshot. Apart from the first test, which looks at the defaults, each
 * one builds the state with install() before using it. The fixture collects what the code asks for
 * in notices_, requests_, kinds_ and workspaces_. Work left to the event loop needs settle()
 * before it can be checked, and delayed saves move only with runner_.
 */
#include <gtest/gtest.h>

#include "session_state/log_capture.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/app_state/connection_window.h"
#include "ui/app_state/startup_order.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

// The free functions look up the global state on each call, so they need an answer for the time
// before it exists: default preferences, a null window, an empty list or no value.
TEST_F(AppStateTest, AccessorsAnswerDefaultsBeforeTheStateIsBuilt) {
    EXPECT_EQ(AppState::global(), nullptr);
    EXPECT_EQ(preferences(), Preferences{});
    EXPECT_FALSE(window_of_connection("a"));
    EXPECT_TRUE(connecting_in_window(nullptr).empty());
    schedule_session_save();  // does nothing, and does not crash
    // last_database is also the name of a namespace, so the function is called by its qualified
    // name.
    EXPECT_FALSE(ui::app_state::last_database("a"));
}

TEST_F(AppStateTest, OpeningTheConnectionsWindowTwiceKeepsOneWindow) {
    install({});
    windows::open_welcome_window();
    QPointer<QWidget> first = AppState::global()->welcome_window();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Velmo");
    windows::open_welcome_window();
    // A QPointer turns null when its widget is destroyed, so a window that was closed and built
    // anew would not compare equal here.
    EXPECT_EQ(AppState::global()->welcome_window(), first);
}

TEST_F(AppStateTest, WithoutDataFolderTheFirstWindowTellsThatConnectionsAreKeptTemporarily) {
    // The fallback file goes to the temporary folder, which is looked up while the state is built.
    // TMPDIR therefore points into the test's own folder just for the install call and is removed
    // again for the code that follows.
    setenv("TMPDIR", root_.c_str(), 1);
    auto& state = install({}, /*with_data_folder=*/false);
    unsetenv("TMPDIR");
    ASSERT_TRUE(state.connection_file().is_fallback());
    EXPECT_EQ(state.connection_file().path, root_ / "Velmo_connections.json");

    windows::open_welcome_window();
    settle();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].first, state.welcome_window());
    EXPECT_TRUE(
        notices_[0].second.contains(QString::fromStdString(state.connection_file().path.string())));

    // Told once, not at every opening of the window.
    state.welcome_window()->close();
    // Lets the close finish, so that the next call builds a new window instead of finding the old
    // one. The count staying at one then shows that the state, not the window, remembers that the
    // notice was given.
    settle();
    windows::open_welcome_window();
    settle();
    EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(AppStateTest, TheDataFolderFileBringsNoNotice) {
    install({});
    windows::open_welcome_window();
    settle();
    EXPECT_TRUE(notices_.empty());
}

TEST_F(AppStateTest, WorkspaceKindFollowsTheStoredRecord) {
    install({record("v", "Cache", storage::DbKind::Valkey),
             record("r", "Redis", storage::DbKind::Redis), record("s", "Local")});
    // Valkey shares the Redis workspace, and an id without a record falls back to the SQL one
    // instead of failing.
    for (const char* id : {"v", "r", "s", "missing"}) windows::open_workspace_window(id);
    EXPECT_EQ(kinds_.at("v"), WorkspaceKind::Redis);
    EXPECT_EQ(kinds_.at("r"), WorkspaceKind::Redis);
    EXPECT_EQ(kinds_.at("s"), WorkspaceKind::Sql);
    EXPECT_EQ(kinds_.at("missing"), WorkspaceKind::Sql);
}

TEST_F(AppStateTest, AnOpenConnectionIsActivatedNotOpenedTwice) {
    auto& state = install({record("a", "A"), record("b", "B")});
    windows::open_workspace_window("a");
    // Passing a's window as the target makes b join it. b becomes the second entry and the active
    // one, which gives the call for "a" further down something to switch back from.
    windows::open_connection_workspace("b", window_of_connection("a"));
    const QPointer<QWidget> window = window_of_connection("a");
    ASSERT_EQ(window_of_connection("b"), window) << "joins the target host window";

    auto* host = host_of_window(window);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->active_index(), 1u);
    windows::open_workspace_window("a");
    settle();
    // Still two entries: opening a connection that is already hosted only moves the active index
    // from 1 to 0.
    EXPECT_EQ(host->hosted().size(), 2u);
    EXPECT_EQ(host->active_index(), 0u) << "the rail switches to the connection";
    EXPECT_EQ(state.open_connections().size(), 2u);
}

TEST_F(AppStateTest, OrderNumbersComeFromPendingRestoresOrTheCounter) {
    auto& state = install({record("a", "A"), record("b", "B")});
    // 42 is far from what the counter would give, so the number b ends up with shows its source. a
    // has no pending entry and takes 1 from the counter.
    state.pending_restores()["b"] = PendingRestore{42, {.connection_id = "b", .database = "db"}};
    windows::open_workspace_window("a");
    windows::open_workspace_window("b");
    EXPECT_EQ(state.open_connections().at("a").order, 1u);
    EXPECT_EQ(state.open_connections().at("b").order, 42u);
    EXPECT_TRUE(state.pending_restores().empty()) << "taken exactly once";
    // The saved record travels with the order number into the new workspace, while a, opened
    // without one, gets none.
    ASSERT_TRUE(workspaces_.at("b")->restored);
    EXPECT_EQ(workspaces_.at("b")->restored->database, "db");
    EXPECT_FALSE(workspaces_.at("a")->restored);
}

// The steps build on each other. A host window is remembered, any other window clears the memory,
// and the connections window leaves it as it was. Closing the last connection of the remembered
// host clears it too.
TEST_F(AppStateTest, ShowConnectionsRemembersOnlyAHostWindowToReturnTo) {
    auto& state = install({record("a", "A"), record("b", "B")});
    windows::open_workspace_window("a");
    QPointer<QWidget> host_window = window_of_connection("a");

    windows::show_connections(host_window);
    EXPECT_EQ(return_window(), host_window);

    QWidget settings;
    windows::show_connections(&settings);
    EXPECT_FALSE(return_window()) << "another window is not returned to";

    // Remembers the host again after the settings window cleared it; otherwise the next check
    // could not tell "unchanged" from "empty".
    windows::show_connections(host_window);
    windows::show_connections(state.welcome_window());
    EXPECT_EQ(return_window(), host_window) << "the connections window itself changes nothing";

    windows::close_connection("a");
    EXPECT_FALSE(return_window()) << "the window no longer shows a connection";
}

// Windows are kept by record id, with nullopt as the key of the one for a new connection.
// Comparing the whole map before and after checks the windows as well as the keys, so replacing a
// window would fail too.
TEST_F(AppStateTest, AConnectionWindowOpensOncePerRecordAndOnceForANewConnection) {
    auto& state = install({record("a", "A")});
    windows::open_connection_window(state.connection_list().find("a"));
    windows::open_connection_window(std::nullopt);
    const auto windows_before = state.connection_windows();
    windows::open_connection_window(state.connection_list().find("a"));
    windows::open_connection_window(std::nullopt);
    EXPECT_EQ(state.connection_windows(), windows_before);
    EXPECT_EQ(state.connection_windows().size(), 2u);
}

// The state gives a New Connection window its first size only: the window fits itself after.
TEST_F(AppStateTest, AConnectionWindowOpensAt600By560AndMayFitItself) {
    auto& state = install({});
    windows::open_connection_window(std::nullopt);
    QPointer<QWidget> window = state.connection_windows().at(std::nullopt);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(600, 560));
    // A size that was fixed instead of merely given at the start would not accept this resize.
    window->resize(640, 699);
    EXPECT_EQ(window->size(), QSize(640, 699));
}

TEST_F(AppStateTest, SavingInTheConnectionWindowUpdatesTheListInPlaceAndClosesIt) {
    auto& state = install({record("a", "A"), record("b", "B")});
    windows::open_connection_window(state.connection_list().find("a"));
    QPointer<QWidget> window = state.connection_windows().at(std::string("a"));
    auto edited = record("a", "A renamed");
    // The record has a known id, so it replaces the entry at its place, index 0, instead of being
    // added at the end.
    on_connection_saved(window, edited, /*connect_now=*/false);
    settle();
    ASSERT_EQ(state.connection_list().records().size(), 2u);
    EXPECT_EQ(state.connection_list().records()[0].name, "A renamed");
    // The window is deleted through the event loop, so the pointer is null only after settle().
    EXPECT_FALSE(window);
    EXPECT_TRUE(state.connection_windows().empty());
    EXPECT_TRUE(requests_.empty()) << "no connection opens without the connect flag";

    // A save may come without a window, in which case there is none to close. The id is new, so
    // the record goes to the end of the list, and the connect flag leads to a request once the
    // event loop has run.
    on_connection_saved(nullptr, record("c", "C"), /*connect_now=*/true);
    EXPECT_EQ(state.connection_list().records().back().id, "c");
    settle();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].record.id, "c");
}

TEST_F(AppStateTest, ConnectionWindowTitleFollowsTheRecordOrTheChosenKind) {
    install({});
    const auto stored = record("a", "Shop");
    // A stored record decides the title by its name, whatever kind is passed along. The kind
    // counts only when there is no record, and without either the title stays general.
    EXPECT_EQ(connection_window_title(&stored), "Edit \"Shop\"");
    EXPECT_EQ(connection_window_title(&stored, storage::DbKind::Postgres), "Edit \"Shop\"");
    EXPECT_EQ(connection_window_title(nullptr, storage::DbKind::Postgres),
              "New PostgreSQL Connection");
    EXPECT_EQ(connection_window_title(nullptr), "New Connection");
}

TEST_F(AppStateTest, SnapshotOrdersWindowsByTheirEarliestConnection) {
    install({record("a", "A"), record("b", "B"), record("c", "C")});
    windows::open_workspace_window("a");                                 // order 1, window 1
    windows::open_workspace_window("b");                                 // order 2, window 2
    windows::open_connection_workspace("c", window_of_connection("b"));  // order 3, window 2
    // Order 1 goes away with this close and is not handed out again, so the reopened a gets 4.
    windows::close_connection("a");
    settle();
    windows::open_workspace_window("a");  // order 4, a window of its own
    const auto session = AppState::global()->snapshot_session();
    // The windows are numbered by their lowest order: b and c share 2 and 3 and become window 0, a
    // has 4 and becomes window 1. Within a window the connections follow their own order.
    ASSERT_EQ(session.workspaces.size(), 3u);
    EXPECT_EQ(session.workspaces[0].connection_id, "b");
    EXPECT_EQ(session.workspaces[0].window, 0u);
    EXPECT_FALSE(session.workspaces[0].window_active);
    EXPECT_EQ(session.workspaces[1].connection_id, "c");
    // The flag marks the active connection within each window. c was opened last in its window and
    // keeps the flag although a's window was opened later.
    EXPECT_TRUE(session.workspaces[1].window_active);
    EXPECT_EQ(session.workspaces[2].connection_id, "a");
    EXPECT_EQ(session.workspaces[2].window, 1u);
}

TEST_F(AppStateTest, QuitWritesTheSessionAtOnce) {
    auto& state = install({record("a", "A")});
    windows::open_workspace_window("a");
    // The clock has not moved, so the delayed save requested by opening the workspace is still
    // waiting. The file read below can only come from the quit.
    state.on_app_quit();
    const auto saved = state.load_session();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].connection_id, "a");
}

TEST_F(AppStateTest, OpeningAWorkspaceSchedulesOneSessionSaveASecondLater) {
    install({record("a", "A"), record("b", "B")});
    windows::open_workspace_window("a");
    windows::open_workspace_window("b");
    // Both windows open at time 0 of the fake clock, so the two requests share the deadline at
    // 1000 ms and end in one job with both workspaces.
    runner_->advance_to(std::chrono::milliseconds(999));
    EXPECT_EQ(runner_->background_jobs(), 0u);
    runner_->advance_to(std::chrono::milliseconds(1000));
    ASSERT_EQ(runner_->background_jobs(), 1u);
    runner_->run_all_background();
    EXPECT_EQ(AppState::global()->load_session().size(), 2u);
}

TEST_F(AppStateTest, ADeletedConnectionLosesItsRememberedPlacesAndItsWorkspace) {
    auto& state = install({record("a", "A")});
    windows::open_workspace_window("a");
    state.saving().note_window_bounds(window_state::WorkspaceWindow{"a"},
                                      {std::nullopt, 10, 10, 800, 600, false});
    remember_last_database("a", "main");
    // Writes both places to disk and empties the job list. The clock stays still, so the delayed
    // session save does not add to the two jobs counted after the removal.
    runner_->run_all_background();

    state.connection_list().remove("a");
    EXPECT_FALSE(ui::app_state::last_database("a"));
    EXPECT_FALSE(state.saving().window_states().bounds(window_state::WorkspaceWindow{"a"}));
    EXPECT_EQ(runner_->background_jobs(), 2u) << "both files written once";
    // The stored places are gone as soon as the record is removed, but the workspace is checked
    // only after the event loop has run.
    settle();
    EXPECT_FALSE(window_of_connection("a"));
}

}  // namespace
}  // namespace velmo::testing
