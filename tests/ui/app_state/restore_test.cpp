/*
 * Writes a session file, builds the state on top of it, calls restore_last_session() and then ends
 * the connection attempts by hand with end_attempt(). Records with the same window number form a
 * queue that opens one connection at a time, while separate queues run side by side. The session
 * and preferences files are written before install(), so that the state finds them. A record whose
 * attempt fails stays among the pending restores and goes back into the session file at quit.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "session_state/session_store.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/app_state/session_restore.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;
using session_state::WorkspaceSession;

WorkspaceSession saved(std::string id, std::optional<std::uint32_t> window, bool active = false) {
    WorkspaceSession record;
    record.connection_id = std::move(id);
    record.window = window;
    record.window_active = active;
    // Derived from the id so that a test can tell whose record a workspace received: "b" gives
    // "db-b". It reads the record because id has already been moved from.
    record.database = "db-" + record.connection_id;
    return record;
}

// Groups stand in the order in which their first record appears: a and c share window 2 and come
// first, then b, then d. Two missing numbers do not count as equal, so b and d stay apart.
TEST(RestoreGrouping, RecordsGatherByWindowNumberAndUnnumberedOnesStandAlone) {
    auto groups = group_by_window(
        {saved("a", 2), saved("b", std::nullopt), saved("c", 2), saved("d", std::nullopt)});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][0].connection_id, "a");
    EXPECT_EQ(groups[0][1].connection_id, "c");
    EXPECT_EQ(groups[1][0].connection_id, "b");
    EXPECT_EQ(groups[2][0].connection_id, "d");

    storage::StoredConnectionConfig stored;
    stored.id = "c";
    // Only c is still stored. The first group shrinks from a and c to c alone, and the groups of b
    // and d become empty.
    auto kept = keep_stored_connections(std::move(groups), {stored});
    ASSERT_EQ(kept.size(), 1u) << "groups left empty are dropped";
    ASSERT_EQ(kept[0].size(), 1u);
    EXPECT_EQ(kept[0][0].connection_id, "c");
}

class RestoreTest : public AppStateTest {
  protected:
    void write_session(std::vector<WorkspaceSession> records) {
        // Derives the path from connections.json in the data folder, as the application does, so
        // that the installed state reads this very file.
        auto store = session_state::session_file_path(data_folder() / "connections.json");
        ASSERT_TRUE(store);
        ASSERT_TRUE(session_state::save(*store, {std::move(records)}, 1));
    }
};

TEST_F(RestoreTest, AWindowsConnectionsOpenOneAfterTheOtherIntoTheFirstOnesWindow) {
    // "gone" has no stored record, so it is dropped before the queue starts and three attempts are
    // enough to finish it.
    write_session({saved("a", 0), saved("b", 0, true), saved("c", 0), saved("gone", 0)});
    auto& state = install({record("a", "A"), record("b", "B"), record("c", "C")});
    restore_last_session();
    settle();
    ASSERT_EQ(requests_.size(), 1u) << "the next waits for the first to end";
    EXPECT_EQ(requests_[0].record.id, "a");
    EXPECT_FALSE(requests_[0].destination);

    end_attempt(true);
    settle();
    // The finished attempt has left the list, so the single entry is now b's.
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].record.id, "b");
    const QPointer<QWidget> window = window_of_connection("a");
    // The first connection opened without a destination and created the window; the ones after it
    // are sent there.
    EXPECT_EQ(requests_[0].destination, window);
    end_attempt(true);
    settle();
    end_attempt(true);
    settle();

    EXPECT_EQ(window_of_connection("b"), window);
    EXPECT_EQ(window_of_connection("c"), window);
    EXPECT_EQ(workspaces_.at("b")->restored->database, "db-b");
    // c was opened last and would be in front at index 2. The flag saved with b brings index 1
    // back once the queue is done.
    EXPECT_EQ(host_of_window(window)->active_index(), 1u) << "the saved active one in front";
    EXPECT_EQ(state.open_connections().at("a").order, 1u);
    EXPECT_EQ(state.open_connections().at("c").order, 3u);
}

TEST_F(RestoreTest, AFailedFirstConnectionLetsTheRestGatherInANewWindow) {
    write_session({saved("a", 0), saved("b", 0), saved("c", 0)});
    install({record("a", "A"), record("b", "B"), record("c", "C")});
    restore_last_session();
    settle();
    // a never opens, so there is no window to pass on. b is requested without a destination,
    // creates the window, and c is then sent to it.
    end_attempt(false);
    settle();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].record.id, "b");
    EXPECT_FALSE(requests_[0].destination) << "the queue still has no window";
    end_attempt(true);
    settle();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].destination, window_of_connection("b"));
    end_attempt(true);
    settle();
    EXPECT_EQ(window_of_connection("c"), window_of_connection("b"));
    EXPECT_TRUE(AppState::global()->pending_restores().contains("a"))
        << "kept for a later open in this run";
}

TEST_F(RestoreTest, SeparateWindowsComeUpSideBySide) {
    write_session({saved("a", 2), saved("b", std::nullopt), saved("c", 2)});
    install({record("a", "A"), record("b", "B"), record("c", "C")});
    restore_last_session();
    settle();
    // The two queues are [a, c] and [b], and each starts its first record at once.
    ASSERT_EQ(requests_.size(), 2u) << "a and b open at once, c waits for a";
    EXPECT_EQ(requests_[0].record.id, "a");
    EXPECT_EQ(requests_[1].record.id, "b");
}

TEST_F(RestoreTest, NothingIsReadWhenRestoringIsSwitchedOff) {
    write_session({saved("a", 0)});
    std::ofstream(data_folder() / "preferences.json") << R"({"restore_session": false})";
    install({record("a", "A")});
    // Makes sure the file was really read; without this, an empty request list could have other
    // causes.
    ASSERT_FALSE(AppState::global()->preferences().restore_session);
    restore_last_session();
    settle();
    EXPECT_TRUE(requests_.empty());
}

TEST_F(RestoreTest, AListStillLoadingRestoresOnceWhenItHasLoaded) {
    write_session({saved("a", 0)});
    auto& state = install({record("a", "A")}, true, /*wait_for_list=*/false);
    ASSERT_TRUE(state.connection_list().loading());
    // The records cannot be matched against a list that is still loading, so the restore waits for
    // its notification instead of treating a as deleted.
    restore_last_session();
    EXPECT_TRUE(requests_.empty());
    ASSERT_TRUE(test::process_events_until([&] { return !state.connection_list().loading(); }));
    settle();
    ASSERT_EQ(requests_.size(), 1u);
    // The list also notifies about later changes, and those must not start the restore again.
    state.connection_list().notify();
    state.connection_list().notify();
    settle();
    EXPECT_EQ(requests_.size(), 1u) << "restored exactly once";
}

TEST_F(RestoreTest, AWorkspaceThatDidNotReopenStaysInTheSessionUntilItsConnectionIsDeleted) {
    auto a = saved("a", 0, true);
    session_state::tab::Query query;
    query.title = "Report";
    query.sql = "select 1";
    a.tabs.emplace_back(query);
    write_session({a, saved("b", 1)});
    auto& state = install({record("a", "A"), record("b", "B")});
    const auto store = session_state::session_file_path(data_folder() / "connections.json");
    ASSERT_TRUE(store);
    restore_last_session();
    settle();
    ASSERT_EQ(requests_.size(), 2u);
    end_attempt(false);  // a: the secret prompt was cancelled
    end_attempt(true);
    settle();

    // Quitting twice shows that writing a's pending record does not use it up: the second file
    // still has its tabs and its active flag.
    for (int quit = 0; quit < 2; ++quit) {
        state.on_app_quit();
        const auto records = session_state::load_session(*store);
        ASSERT_EQ(records.size(), 2u) << "quit " << quit;
        EXPECT_EQ(records[0].connection_id, "a");
        EXPECT_EQ(records[0].tabs, a.tabs);
        EXPECT_TRUE(records[0].window_active);
        EXPECT_EQ(records[1].connection_id, "b");
        // The kept record must not share a number with an open window, or the next restore would
        // put a and b into one window. Only the difference matters, not the numbers themselves.
        EXPECT_NE(records[0].window, records[1].window);
    }

    // Deleting the connection is what finally drops the pending record, so the next quit writes b
    // alone.
    state.connection_list().remove("a");
    settle();
    state.on_app_quit();
    const auto records = session_state::load_session(*store);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].connection_id, "b");
}

}  // namespace
}  // namespace velmo::testing
