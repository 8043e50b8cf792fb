/*
 * Drives RecordSaving with a fake task runner whose clock and background jobs move only when a
 * test says so, then checks the files on disk. A request goes in, advance_to lets its delay run
 * out, run_background or run_all_background does the file write, and run_ui_posts delivers the
 * outcome of a preferences write. Results are read back through a second set of stores opened on
 * the same folder, not from the object under test. The quit tests call on_app_quit instead, which
 * writes before it returns.
 */
#include "ui/app_state/record_saving.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fake_task_runner.h"
#include "session_state/log_capture.h"
#include "storage/temp_folder.h"
#include "ui/app_state/quit_path.h"

namespace velmo::ui::app_state {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_state::SavedBounds;
using window_state::WelcomeWindow;

class RecordSavingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saving_.install(stores_in(dir_));
        stores_ = stores_in(dir_);
    }

    // The stores all derive from the path of connections.json, though that file itself is never
    // created here. Their files land beside it, which is why the tests can look for session.json,
    // window_state.json and last_databases.json directly in dir_.
    static StoredRecords stores_in(const fs::path& dir) {
        const auto connections = dir / "connections.json";
        StoredRecords records;
        records.preferences_file = session_state::SequencedFile(dir / "preferences.json");
        records.window_state_store = window_state::WindowStateStore::open(connections);
        records.last_databases_store = last_database::LastDatabaseStore::open(connections);
        records.session_store = *session_state::session_file_path(connections);
        return records;
    }

    // Each snapshot names the open workspace after the number of snapshots taken so far.
    session_state::SessionState snapshot() {
        // The count shows when a snapshot is taken. The id is read from current_workspace_ at that
        // same moment, so a test that changes it between two saves can tell which snapshot reached
        // the file.
        ++snapshots_;
        return {{session_state::WorkspaceSession{.connection_id = current_workspace_}}};
    }
    std::vector<std::string> saved_workspaces() const {
        std::vector<std::string> ids;
        for (const auto& w : session_state::load_session(stores_.session_store))
            ids.push_back(w.connection_id);
        return ids;
    }
    // Read in binary so that the comparison is byte for byte. A file that cannot be opened yields
    // an empty string.
    std::string file_text(std::string_view name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::uint64_t preferences_page_size() const {
        return load_preferences(dir_ / "preferences.json").page_size;
    }
    // Starts from the current preferences so that page_size is the only difference. The result is
    // a copy and takes effect only once it is passed to update_preferences.
    Preferences with_page_size(std::uint64_t size) const {
        auto p = saving_.preferences();
        p.page_size = size;
        return p;
    }

    // Members are built in this order and destroyed in reverse. dir_ refers into scratch_, saving_
    // uses runner_, and its callback reads snapshots_ and current_workspace_, so all of these have
    // to stand before saving_.
    storage::testing::TempFolder scratch_;
    const fs::path& dir_ = scratch_.path();
    testing::FakeTaskRunner runner_;
    int snapshots_ = 0;
    std::string current_workspace_ = "a";
    RecordSaving saving_{runner_, [this] { return snapshot(); }};
    StoredRecords stores_;  // a second handle on the same files, for reading them back
};

// Each request restarts the one-second delay. Requests at 0, 600 and 1200 ms leave a single
// deadline at 2200 ms, so nothing is due at 2199 ms.
TEST_F(RecordSavingTest, SessionRequestsInABurstEndInOneWriteASecondAfterTheLast) {
    saving_.schedule_session_save();
    runner_.advance_to(600ms);
    saving_.schedule_session_save();
    runner_.advance_to(1200ms);
    saving_.schedule_session_save();
    runner_.advance_to(2199ms);
    EXPECT_EQ(snapshots_, 0);
    EXPECT_TRUE(saving_.session_save_pending());
    runner_.advance_to(2200ms);
    EXPECT_EQ(snapshots_, 1);
    // Pending covers only the delay. It ends when the snapshot is handed to a background job,
    // before any file exists.
    EXPECT_FALSE(saving_.session_save_pending());
    ASSERT_EQ(runner_.background_jobs(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "session.json")) << "the UI thread wrote nothing itself";
    runner_.run_all_background();
    EXPECT_EQ(saved_workspaces(), std::vector<std::string>{"a"});
}

TEST_F(RecordSavingTest, AnOlderBackgroundWriteFinishingLastWritesNothing) {
    // Session: two delayed saves whose jobs finish in reverse order.
    saving_.schedule_session_save();
    runner_.advance_to(1000ms);
    // The first snapshot was taken at 1000 ms with "a"; changing the id now makes the second job
    // carry "b".
    current_workspace_ = "b";
    saving_.schedule_session_save();
    runner_.advance_to(2000ms);
    // Window positions and last databases: two changes each.
    saving_.note_window_bounds(WelcomeWindow{}, SavedBounds{std::nullopt, 1, 1, 800, 600, false});
    saving_.note_window_bounds(WelcomeWindow{}, SavedBounds{std::nullopt, 2, 2, 800, 600, true});
    saving_.remember_last_database("pg", "first");
    saving_.remember_last_database("pg", "second");
    // Two jobs each for the session, the window positions and the last databases. Running index 5
    // down to 0 finishes the newer job of each pair first, so the older one must notice that it is
    // outdated. Counting down also keeps the remaining indexes valid if a finished job leaves the
    // list.
    ASSERT_EQ(runner_.background_jobs(), 6u);
    for (std::size_t i = 6; i-- > 0;) runner_.run_background(i);

    EXPECT_EQ(saved_workspaces(), std::vector<std::string>{"b"});
    EXPECT_EQ(stores_.window_state_store.load(), saving_.window_states());
    // Only the second bounds were maximized, so this tells which of the two writes won.
    EXPECT_TRUE(stores_.window_state_store.load().welcome->maximized);
    EXPECT_EQ(stores_.last_databases_store.load().get("pg"), "second");
}

TEST_F(RecordSavingTest, AFailedWriteLeavesTheNextNewerWriteFree) {
    // A folder where the file should be makes the rename fail.
    fs::create_directory(dir_ / "last_databases.json");
    // The capture has to exist before the job runs, or the error line would be missed.
    testing::LogCapture log;
    saving_.remember_last_database("pg", "first");
    runner_.run_all_background();
    EXPECT_NE(log.lines().find("ERROR Failed to save last database: "), std::string::npos)
        << log.lines();
    // fs::remove deletes a folder only when it is empty, which also shows that the failed write
    // left nothing inside.
    fs::remove(dir_ / "last_databases.json");
    saving_.remember_last_database("pg", "second");
    runner_.run_all_background();
    EXPECT_EQ(stores_.last_databases_store.load().get("pg"), "second");
}

TEST_F(RecordSavingTest, UnchangedValuesStartNoWrite) {
    const SavedBounds bounds{7, 10, 20, 800, 600, false};
    saving_.note_window_bounds(WelcomeWindow{}, bounds);
    saving_.remember_last_database("redis", "3");
    // Writes the first values and empties the job list, so that the zero below counts only the
    // repeated calls.
    runner_.run_all_background();
    saving_.note_window_bounds(WelcomeWindow{}, bounds);
    saving_.remember_last_database("redis", "3");
    saving_.forget_connection("never-stored");
    EXPECT_EQ(runner_.background_jobs(), 0u);
    // The return value tells whether anything changed. The comparison takes place after
    // normalising: 250 becomes 300, which equals the page size already held, so the answer is
    // false and nothing turns dirty.
    EXPECT_FALSE(saving_.update_preferences(saving_.preferences()));
    auto same_after_normalising = saving_.preferences();
    same_after_normalising.page_size = 250;  // normalises back to 300
    EXPECT_FALSE(saving_.update_preferences(same_after_normalising));
    EXPECT_FALSE(saving_.preferences_dirty());
}

TEST_F(RecordSavingTest, ForgettingAConnectionWritesOnlyTheFilesThatHeldIt) {
    saving_.remember_last_database("pg", "shop");
    // Cleared first so that the one job counted below can only come from forget_connection.
    runner_.run_all_background();
    saving_.forget_connection("pg");
    ASSERT_EQ(runner_.background_jobs(), 1u) << "no window position was stored for it";
    runner_.run_all_background();
    EXPECT_EQ(stores_.last_databases_store.load().get("pg"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "window_state.json"));
}

TEST_F(RecordSavingTest, PreferenceChangesWithin400msWriteOnceWithTheLastValue) {
    ASSERT_TRUE(saving_.update_preferences(with_page_size(500)));
    // The second change at 300 ms restarts the 400 ms delay, moving the deadline from 400 to 700
    // ms.
    runner_.advance_to(300ms);
    ASSERT_TRUE(saving_.update_preferences(with_page_size(1000)));
    runner_.advance_to(699ms);
    EXPECT_EQ(runner_.background_jobs(), 0u);
    runner_.advance_to(700ms);
    ASSERT_EQ(runner_.background_jobs(), 1u);
    EXPECT_TRUE(saving_.preferences_dirty()) << "dirty until the write is known to have succeeded";
    runner_.run_all_background();
    // The job reports its success back through a post to the UI thread. Until that post runs, the
    // flag stays dirty even though the file is already written.
    runner_.run_ui_posts();
    EXPECT_FALSE(saving_.preferences_dirty());
    EXPECT_EQ(preferences_page_size(), 1000u);
    EXPECT_EQ(file_text("preferences.json"), serialize(saving_.preferences()));
}

TEST_F(RecordSavingTest, AFailedPreferencesWriteStaysDirtyAndQuitWritesIt) {
    fs::create_directory(dir_ / "preferences.json");
    testing::LogCapture log;
    saving_.update_preferences(with_page_size(500));
    runner_.advance_to(400ms);
    runner_.run_all_background();
    runner_.run_ui_posts();
    EXPECT_NE(log.lines().find("ERROR failed to save preferences: "), std::string::npos)
        << log.lines();
    EXPECT_TRUE(saving_.preferences_dirty());

    fs::remove(dir_ / "preferences.json");
    // Neither the clock nor the background jobs are moved after this call, so the checks below
    // hold only if quitting writes the file itself.
    on_app_quit(saving_, {});
    EXPECT_FALSE(saving_.preferences_dirty());
    EXPECT_EQ(preferences_page_size(), 500u);
}

TEST_F(RecordSavingTest, AnOlderPreferencesWriteCannotOverwriteTheOneOfTheQuit) {
    saving_.update_preferences(with_page_size(500));
    runner_.advance_to(400ms);
    ASSERT_EQ(runner_.background_jobs(), 1u);  // still in flight with 500
    // This change never reaches its own delay; the quit writes 1000 directly. The job holding 500
    // runs afterwards and has to give way to the newer write, and its post must not make the
    // preferences dirty again.
    saving_.update_preferences(with_page_size(1000));
    on_app_quit(saving_, {});
    runner_.run_all_background();
    runner_.run_ui_posts();
    EXPECT_EQ(preferences_page_size(), 1000u);
    EXPECT_FALSE(saving_.preferences_dirty());
}

TEST_F(RecordSavingTest, QuitSavesSessionThenChangedPreferencesThenStopsTheService) {
    saving_.schedule_session_save();
    // Puts a session with "a" on disk and leaves no save pending, so that the quit has to replace
    // an existing file on its own account.
    runner_.advance_to(1000ms);
    runner_.run_all_background();
    saving_.update_preferences(with_page_size(200));

    std::vector<std::string> seen;
    // The first callback answers whether the service runs, the second stops it. Recording whether
    // preferences.json exists at the moment of the stop proves the order of the two steps.
    McpServiceControl mcp{
        [] { return true; },
        [&] {
            seen.push_back(fs::exists(dir_ / "preferences.json") ? "prefs" : "no prefs");
            seen.push_back("stop");
        }};
    current_workspace_ = "after";
    // The preferences changed at 1000 ms and are due at 1400 ms, so at 1100 ms their delay is
    // still running when the quit comes.
    runner_.advance_to(1100ms);
    on_app_quit(saving_, mcp);
    EXPECT_EQ(seen, (std::vector<std::string>{"prefs", "stop"}));
    EXPECT_EQ(saved_workspaces(), std::vector<std::string>{"after"})
        << "a newer generation though nothing was pending";
    EXPECT_EQ(preferences_page_size(), 200u);

    // The delayed preferences save that was still waiting writes nothing afterwards.
    fs::remove(dir_ / "preferences.json");
    runner_.advance_to(5000ms);
    runner_.run_all_background();
    EXPECT_FALSE(fs::exists(dir_ / "preferences.json"));
}

TEST_F(RecordSavingTest, QuitWithoutChangesLeavesPreferencesAndAStoppedServiceAlone) {
    bool stopped = false;
    // The first callback answers false, so the second must not be called. The session is written
    // on every quit, unlike the preferences, which need a change.
    on_app_quit(saving_, {[] { return false; }, [&] { stopped = true; }});
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(fs::exists(dir_ / "preferences.json"));
    EXPECT_TRUE(fs::exists(dir_ / "session.json"));
}

TEST(RecordSavingInMemory, StoresWithoutPathWriteNothingAndLogNothing) {
    testing::FakeTaskRunner runner;
    RecordSaving saving{runner, [] { return session_state::SessionState{}; }};
    saving.install(StoredRecords());
    testing::LogCapture log;
    saving.update_preferences([] {
        Preferences p;
        p.keep_alive = false;
        return p;
    }());
    saving.schedule_session_save();
    saving.note_window_bounds(WelcomeWindow{}, SavedBounds{});
    saving.remember_last_database("pg", "x");
    // 2000 ms passes both the 400 ms preferences delay and the one-second session delay, so both
    // delayed paths run without a path to write to. The quit below covers the immediate path as
    // well.
    runner.advance_to(2000ms);
    runner.run_all_background();
    runner.run_ui_posts();
    on_app_quit(saving, {});
    EXPECT_EQ(log.lines(), "");
}

}  // namespace
}  // namespace velmo::ui::app_state
