/*
 * Runs the window state store against a scratch folder to pin down what loading and saving do when
 * the file is absent, damaged, written out of order or has no folder to live in. Loading hands
 * back plain states with no error, so the tests capture the log to tell a failed read from an
 * empty start. The fixture opens a fresh store for each test.
 */
#include "window_state/window_state_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "session_state/log_capture.h"
#include "storage/bad_record_files.h"
#include "storage/temp_folder.h"

namespace velmo::window_state {
namespace {

namespace fs = std::filesystem;

class WindowStateStoreTest : public ::testing::Test {
  protected:
    // The store is given the path of the connections file, but its own file is the sibling that
    // file() names.
    void SetUp() override { store_ = WindowStateStore::open(dir_ / "connections.json"); }

    fs::path file() const { return dir_ / "window_state.json"; }
    // Only x varies, so two saves can be told apart by that one number.
    static WindowStates welcome_at(float x) {
        WindowStates states;
        states.welcome = SavedBounds{1, x, 0, 780, 540, false};
        return states;
    }

    // Must stay above dir_, which is a reference initialised from it; members are initialised in
    // declaration order.
    storage::testing::TempFolder scratch_;
    const fs::path& dir_ = scratch_.path();
    WindowStateStore store_;
};

TEST_F(WindowStateStoreTest, CorruptOrMissingFileGivesDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        bool warns;
    };
    // A blank file counts as no file and stays silent. The third case is valid JSON but lacks a
    // height, and is still reported as unreadable.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"blank", " \n", false},
        {"bounds without height", R"({"welcome": {"x":1,"y":2,"width":3}})", true},
        {"truncated", R"({"welcome": {"x":1,)", true},
    };
    for (const auto& c : cases) {
        fs::remove(file());
        if (c.text) std::ofstream(file(), std::ios::binary) << *c.text;
        testing::LogCapture log;
        EXPECT_EQ(store_.load(), WindowStates{}) << c.name;
        const bool warned =
            log.lines().find("WARN window state file is unreadable, using default positions: ") !=
            std::string::npos;
        EXPECT_EQ(warned, c.warns) << c.name << ": " << log.lines();
    }
}

TEST_F(WindowStateStoreTest, RecordThatIsNoFileGivesDefaultsWithAWarning) {
    for (const auto& c : storage::testing::bad_record_cases()) {
        SCOPED_TRACE(c.name);
        // The text is cut short, so it could not pass for a valid state even if it were read.
        storage::testing::make_bad_record(file(), c.kind, R"({"welcome": {"x":1,)");
        testing::LogCapture log;
        EXPECT_EQ(store_.load(), WindowStates{});
        EXPECT_NE(log.lines().find("WARN "), std::string::npos) << log.lines();
    }
    // remove_all also copes with a directory that has contents, where remove would throw.
    fs::remove_all(file());
}

TEST_F(WindowStateStoreTest, SavesInSequenceAndLoadsBack) {
    // The copy shares the sequence count with store_. After save 2 through one, save 1 through the
    // other writes nothing yet still reports success, and the copy sees 2 as the last number
    // written.
    const auto job_copy = store_;
    ASSERT_TRUE(store_.save(welcome_at(2), 2).has_value());
    ASSERT_TRUE(job_copy.save(welcome_at(1), 1).has_value());
    EXPECT_EQ(store_.load(), welcome_at(2)) << "the older save that ran late wrote nothing";
    EXPECT_EQ(job_copy.file().last_written(), 2u);
}

TEST_F(WindowStateStoreTest, WithoutDataFolderWorksInMemoryAndSaysSo) {
    // Capture has to start before the store is opened, since opening is what logs the warning.
    testing::LogCapture log;
    auto pathless =
        WindowStateStore::open(std::unexpected(storage::StorageError::no_data_folder()));
    EXPECT_NE(log.lines().find("WARN Window positions are not persistent: Cannot locate "
                               "Application Support directory"),
              std::string::npos)
        << log.lines();
    EXPECT_TRUE(pathless.save(welcome_at(1), 1).has_value());
    EXPECT_EQ(pathless.load(), WindowStates{});
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace velmo::window_state
