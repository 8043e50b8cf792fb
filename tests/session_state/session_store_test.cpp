/*
 * Checks how a session goes to disk with save and comes back with load_session, using real files
 * in a scratch folder. The first tests put raw text or a bad record at session.json, load it, and
 * look at the workspaces, the log and what is left in the folder. The later ones give each save a
 * snapshot number and check which snapshot the file ends up with. Copies of a store share the last
 * written number, so that number decides whether a save writes, not the order in which saves
 * finish.
 */
#include "session_state/session_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "session_state/log_capture.h"
#include "session_state/session_json.h"
#include "storage/bad_record_files.h"
#include "storage/temp_folder.h"

namespace velmo::session_state {
namespace {

namespace fs = std::filesystem;

class SessionStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the folder of this path matters: connections.json itself is not created, and the
        // last check of the pathless test relies on the folder starting out empty.
        auto created = session_file_path(dir_ / "connections.json");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a store
        // that was never set.
        ASSERT_TRUE(created.has_value());
        store_ = *created;
    }

    fs::path file() const { return dir_ / "session.json"; }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call reads it. Binary mode keeps the bytes exactly as given.
    void put(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string contents() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static SessionState one(std::string id) {
        return {{WorkspaceSession{.connection_id = std::move(id)}}};
    }

    storage::testing::TempFolder scratch_;
    // Must stay below scratch_: members are initialised in declaration order, and this one is
    // bound to the path that scratch_ supplies.
    const fs::path& dir_ = scratch_.path();
    SessionStore store_;
};

TEST_F(SessionStoreTest, PathSitsBesideTheConnectionFile) {
    EXPECT_EQ(store_.file.path(), file());
    // The function takes the result of the folder lookup, not a bare path, and hands a failed
    // lookup on with its error kind unchanged.
    auto failed = session_file_path(std::unexpected(storage::StorageError::no_data_folder()));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<storage::StorageError::NoDataFolder>());
}

TEST_F(SessionStoreTest, LoadsNothingQuietlyOrWithAWarning) {
    struct Case {
        const char* name;
        std::optional<std::string_view> text;  // none: no file
        bool warns;
    };
    // Blank text counts as "nothing saved" and stays quiet, while text that has content but cannot
    // be understood warns. One unknown tab kind is enough to refuse the whole file, not just that
    // tab.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", "", false},
        {"only line breaks", "\n\r\n\n", false},
        {"Unicode white space", "\xE3\x80\x80 \xC2\xA0", false},
        {"not UTF-8", "\xFF\xFE{}", true},
        {"empty object", "{}", false},
        {"no workspaces", R"({"workspaces": []})", false},
        {"invalid JSON", "{\"workspaces\": [", true},
        {"unknown tab kind", R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"chart"}]}]})",
         true},
    };
    for (const auto& c : cases) {
        // The cases share one folder. A ".bak" left by an earlier case would push the next copy to
        // a numbered name, and the check for the plain name would fail.
        fs::remove(file());
        fs::remove(dir_ / "session.json.bak");
        if (c.text) put(*c.text);
        // Created anew for each case, after the file is set up, so the lines compared below come
        // from this load alone.
        testing::LogCapture log;
        EXPECT_TRUE(load_session(store_).empty()) << c.name;
        const auto lines = log.lines();
        if (c.warns) {
            // What could not be read is kept beside it, under a name the log gives.
            EXPECT_NE(lines.find("kept as " + (dir_ / "session.json.bak").string()),
                      std::string::npos)
                << c.name << ": " << lines;
            // The unreadable file is moved, not copied: its old name is free again and the ".bak"
            // holds the same bytes.
            EXPECT_FALSE(fs::exists(file())) << c.name;
            std::ifstream in(dir_ / "session.json.bak", std::ios::binary);
            EXPECT_EQ(
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                *c.text)
                << c.name;
        } else {
            EXPECT_EQ(lines, "") << c.name;
            if (c.text) {
                EXPECT_EQ(contents(), *c.text) << c.name << ": the file is left as it was";
            }
        }
    }
}

// An unreadable session file is kept before the first save replaces it, and an earlier ".bak"
// stays: the copy takes the next free number.
TEST_F(SessionStoreTest, AnUnreadableFileIsNeverSavedOverWithoutACopy) {
    put("{\"workspaces\": [");
    // Takes the plain ".bak" name, so the load below has to put its copy at ".bak.1".
    std::ofstream(dir_ / "session.json.bak") << "an earlier copy";
    testing::LogCapture log;
    EXPECT_TRUE(load_session(store_).empty());
    ASSERT_TRUE(save(store_, one("c1"), 1));
    std::ifstream earlier(dir_ / "session.json.bak");
    EXPECT_EQ(
        std::string(std::istreambuf_iterator<char>(earlier), std::istreambuf_iterator<char>()),
        "an earlier copy");
    std::ifstream kept(dir_ / "session.json.bak.1");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
              "{\"workspaces\": [");
    EXPECT_NE(log.lines().find("session.json.bak.1"), std::string::npos) << log.lines();
    // The new save is a normal readable session, with the one workspace of "c1".
    EXPECT_EQ(load_session(store_).size(), 1u);
}

TEST_F(SessionStoreTest, RecordThatIsNoFileLoadsNothingWithAWarning) {
    for (const auto& c : storage::testing::bad_record_cases()) {
        SCOPED_TRACE(c.name);
        storage::testing::make_bad_record(file(), c.kind, R"({"workspaces":[{"connection_id")");
        testing::LogCapture log;
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
        // load that simply opened the path would hang the test instead of failing it.
        EXPECT_TRUE(load_session(store_).empty());
        EXPECT_NE(log.lines().find("WARN "), std::string::npos) << log.lines();
    }
    fs::remove_all(file());
}

TEST_F(SessionStoreTest, LoadsTheWorkspacesInFileOrder) {
    put(R"({"workspaces":[{"connection_id":"b"},{"connection_id":"a"}]})");
    auto workspaces = load_session(store_);
    ASSERT_EQ(workspaces.size(), 2u);
    EXPECT_EQ(workspaces[0].connection_id, "b");
    EXPECT_EQ(workspaces[1].connection_id, "a");
}

TEST_F(SessionStoreTest, AnOlderSaveFinishingLateWritesNothing) {
    const auto clone = store_;  // a background job's copy shares the number
    ASSERT_TRUE(save(store_, one("six"), 6).has_value());
    // Number 5 is below the 6 already written, so nothing is written, yet the result is a success:
    // a job that was overtaken has not failed.
    ASSERT_TRUE(save(clone, one("five"), 5).has_value());
    EXPECT_EQ(load_session(store_), one("six").workspaces);
    EXPECT_EQ(clone.file.last_written(), 6u);
    // 6 is not greater than 6, so this save is skipped too and the text from the first one stays.
    ASSERT_TRUE(save(clone, one("six again"), 6).has_value());
    EXPECT_EQ(load_session(store_), one("six").workspaces) << "an equal number is not newer";
}

TEST_F(SessionStoreTest, AFailedSaveKeepsTheNumberSoAnOlderOneStillWrites) {
    ASSERT_TRUE(save(store_, one("four"), 4).has_value());
    // A folder in place of the file makes the rename fail.
    fs::remove(file());
    fs::create_directories(file() / "child");
    auto failed = save(store_, one("six"), 6);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<storage::StorageError::Io>());
    // The number moves on only after a write has succeeded. Had the failed save left 6 behind, the
    // save of 5 below would be skipped as old and the session would be lost; with 4 kept, 5 is
    // newer and is written.
    EXPECT_EQ(store_.file.last_written(), 4u);

    fs::remove_all(file());
    ASSERT_TRUE(save(store_, one("five"), 5).has_value());
    EXPECT_EQ(load_session(store_), one("five").workspaces);
    EXPECT_EQ(store_.file.last_written(), 5u);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "session.json") << "no temporary file is left behind";
    }
}

TEST_F(SessionStoreTest, StoreWithoutPathSucceedsWithoutWriting) {
    // A default store has no path. Saving to it reports success but leaves the number at 0,
    // because nothing was written.
    SessionStore pathless;
    EXPECT_TRUE(save(pathless, one("c"), 1).has_value());
    EXPECT_EQ(pathless.file.last_written(), 0u);
    EXPECT_TRUE(load_session(pathless).empty());
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SessionStoreTest, ConcurrentSavesLeaveTheNewestSnapshot) {
    std::vector<std::future<bool>> jobs;
    for (std::uint64_t n = 1; n <= 40; ++n) {
        // The async policy gives each save its own thread, and n is captured by value because the
        // loop goes on changing it. The saves may finish in any order: if 40 comes first, 1 to 39
        // find a higher number and write nothing.
        jobs.push_back(std::async(std::launch::async, [this, n] {
            return save(store_, one("n" + std::to_string(n)), n).has_value();
        }));
    }
    // get() waits for each job, so the file and the number are read only after all 40 saves are
    // done.
    for (auto& job : jobs) EXPECT_TRUE(job.get());
    EXPECT_EQ(load_session(store_), one("n40").workspaces);
    EXPECT_EQ(store_.file.last_written(), 40u);
}

}  // namespace
}  // namespace velmo::session_state
