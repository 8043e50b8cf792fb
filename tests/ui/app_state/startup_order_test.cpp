/*
 * Checks the order in which run_startup calls its steps and what they receive, with and without
 * known folders, and also the file paths and the legacy folder move it builds on. The fixture
 * fills StartupSteps with lambdas that append to order_ and keep what the checks need, so one run
 * leaves a trace in the fixture's members. The folders lie below a temporary folder, where real
 * files are moved and read.
 */
#include "ui/app_state/startup_order.h"

#include <gtest/gtest.h>

#include <fstream>

#include "session_state/log_capture.h"
#include "storage/temp_folder.h"
#include "ui/app_state/data_folder.h"

namespace velmo::ui::app_state {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folders_ = platform::KnownFolders{root_ / "home", root_ / "roaming", root_ / "local"};
        // Only the roaming folder is created, because the tests write files below it and an
        // ofstream makes no folders. The other two remain bare paths.
        fs::create_directories(folders_.roaming_app_data);
    }

    fs::path roaming(std::string_view name) const { return folders_.roaming_app_data / name; }

    // Steps that note their turn; the manager and the records are kept for the checks.
    StartupSteps noting_steps(std::optional<platform::KnownFolders> folders) {
        // The steps that note something capture `this`, so they must not outlive the fixture;
        // known_folders holds its own copy of the folders.
        StartupSteps steps;
        steps.known_folders = [folders] { return folders; };
        steps.build_connection_manager = [this](const fs::path& file) {
            order_.push_back("manager");
            manager_file_ = file;
            // Looked up while the manager is being built. The folders left at the end would not
            // show whether the move came before or after this step.
            legacy_moved_first_ = !fs::exists(roaming("Ostrel"));
        };
        steps.install_state = [this](const std::optional<fs::path>& query_store) {
            order_.push_back("install");
            query_store_ = query_store;
        };
        steps.write_records = [this](StoredRecords records) {
            order_.push_back("records");
            records_ = std::move(records);
        };
        steps.load_theme_files = [this] { order_.push_back("themes"); };
        steps.apply_preferences = [this](const Preferences&) { order_.push_back("preferences"); };
        steps.apply_mcp_settings = [this](const McpPreferences& mcp) {
            // The entry carries the setting itself, so comparing order_ also proves that the
            // enabled flag from preferences.json reached this step.
            order_.push_back(mcp.enabled ? "mcp on" : "mcp off");
        };
        steps.register_quit_handler = [this] { order_.push_back("quit handler"); };
        return steps;
    }

    storage::testing::TempFolder scratch_;
    // Has to stay below scratch_: members are initialised in the order of their declaration, and
    // this one reads scratch_.
    const fs::path& root_ = scratch_.path();
    platform::KnownFolders folders_;
    std::vector<std::string> order_;
    fs::path manager_file_;
    bool legacy_moved_first_ = false;
    std::optional<fs::path> query_store_;
    StoredRecords records_;
};

TEST_F(StartupTest, RunsInOrderOverTheDataFolderAfterMovingTheLegacyOne) {
    fs::create_directories(roaming("Ostrel"));
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // run_startup reads it.
    std::ofstream(roaming("Ostrel") / "preferences.json")
        << R"({"mcp":{"enabled":true},"page_size":500})";
    std::ofstream(roaming("Ostrel") / "last_databases.json") << R"({"connections":{"pg":"shop"}})";
    testing::LogCapture log;

    const auto outcome = run_startup(noting_steps(folders_));

    EXPECT_EQ(order_, (std::vector<std::string>{"manager", "install", "records", "themes",
                                                "preferences", "mcp on", "quit handler"}));
    EXPECT_TRUE(legacy_moved_first_);
    EXPECT_TRUE(fs::is_regular_file(roaming("Velmo") / "preferences.json"));
    EXPECT_EQ(manager_file_, roaming("Velmo") / "connections.json");
    // The query store is given the folder, whereas the manager and the records get files inside
    // it.
    EXPECT_EQ(query_store_, roaming("Velmo"));
    EXPECT_EQ(records_.preferences_file.path(), roaming("Velmo") / "preferences.json");
    // 500 was written to the Ostrel folder before the start, so finding it here shows that the
    // moved file was read.
    EXPECT_EQ(records_.preferences.page_size, 500u);
    EXPECT_EQ(records_.last_databases.get("pg"), "shop");
    EXPECT_EQ(records_.session_store.file.path(), roaming("Velmo") / "session.json");
    EXPECT_FALSE(outcome.connection_file.is_fallback());
    EXPECT_EQ(connection_store_notice(outcome.connection_file), std::nullopt);
    // A start with a usable data folder logs nothing; any warning at all would fail here.
    EXPECT_EQ(log.lines(), "");
}

TEST_F(StartupTest, WithoutDataFolderLogsEachFallbackAndKeepsConnectionsInTheTemporaryFile) {
    testing::LogCapture log;
    const auto outcome = run_startup(noting_steps(std::nullopt));

    // Connections still get a file, the temporary one, while the query store and the records below
    // go without a path.
    EXPECT_EQ(manager_file_, storage::fallback_connection_file_path());
    EXPECT_EQ(query_store_, std::nullopt);
    EXPECT_EQ(records_.preferences_file.path(), std::nullopt);
    EXPECT_EQ(records_.session_store.file.path(), std::nullopt);
    // Missing folders don't cut the start short: the last step is still reached.
    EXPECT_EQ(order_.back(), "quit handler");

    const std::string reason = "Cannot locate Application Support directory";
    const std::vector<std::string> expected = {
        "ERROR Failed to initialize ConnectionManager: " + reason,
        "WARN Query history is not persistent: " + reason,
        "WARN Preferences are not persistent: " + reason,
        "WARN Window positions are not persistent: " + reason,
        "WARN Last databases are not persistent: " + reason,
        "WARN Last session is not persistent: " + reason,
    };
    const auto lines = log.lines();
    std::size_t at = 0;
    // Each search starts behind the previous match, so the messages must appear in this order,
    // though other text may stand between them. A match at 0 with 60 characters makes the next
    // search begin at 60.
    for (const auto& line : expected) {
        const auto found = lines.find(line, at);
        // Must end the test when nothing is found: npos plus the length would wrap to a small
        // number and the next search would start in the wrong place.
        ASSERT_NE(found, std::string::npos) << line << " in order, in:\n" << lines;
        at = found + line.size();
    }

    ASSERT_TRUE(outcome.connection_file.is_fallback());
    const auto notice = connection_store_notice(outcome.connection_file);
    ASSERT_TRUE(notice.has_value()) << "the welcome window has something to show";
    EXPECT_NE(notice->find(reason), std::string::npos) << *notice;
    EXPECT_NE(notice->find(storage::fallback_connection_file_path().string()), std::string::npos)
        << *notice;
}

TEST_F(StartupTest, LegacyFolderMovesOnlyIntoAnEmptyPlace) {
    struct Case {
        const char* name;
        bool legacy_is_folder;
        bool data_exists;
        bool moved;
    };
    // A data folder that exists blocks the move even when it is empty, as in the second case. In
    // the third case the legacy name belongs to a plain file, which stays where it is.
    const Case cases[] = {
        {"legacy folder alone", true, false, true},
        {"both folders", true, true, false},
        {"legacy name is a file", false, false, false},
    };
    for (const auto& c : cases) {
        // remove_all takes a folder, a plain file or a missing path alike, so each case starts
        // clean whatever the one before left behind.
        fs::remove_all(roaming("Ostrel"));
        fs::remove_all(roaming("Velmo"));
        if (c.legacy_is_folder) {
            fs::create_directories(roaming("Ostrel"));
            std::ofstream(roaming("Ostrel") / "connections.json") << "[]";
        } else {
            std::ofstream(roaming("Ostrel")) << "x";
        }
        if (c.data_exists) fs::create_directories(roaming("Velmo"));

        migrate_legacy_data_dir(folders_);

        // connections.json is written only to the legacy folder, so it can be in the new one only
        // if the move happened.
        EXPECT_EQ(fs::exists(roaming("Velmo") / "connections.json"), c.moved) << c.name;
        EXPECT_EQ(fs::exists(roaming("Ostrel")), !c.moved) << c.name;
    }
    migrate_legacy_data_dir(std::nullopt);  // unknown folders: nothing to do, nothing to fail
}

TEST(DataFolderPaths, RecordFilesAreSiblingsOfTheConnectionFile) {
    // The second path is the roaming folder, and the expected files all lie below it.
    const platform::KnownFolders folders{"/home/u", "/home/u/.local/share", "/home/u/.local/state"};
    const auto connections = connections_file_path(folders);
    ASSERT_TRUE(connections.has_value());
    EXPECT_EQ(*connections, fs::path("/home/u/.local/share/Velmo/connections.json"));
    // Takes the whole result of connections_file_path, error included, and not just the path. The
    // new file sits beside connections.json.
    EXPECT_EQ(*preferences_file_path(connections),
              fs::path("/home/u/.local/share/Velmo/preferences.json"));
    EXPECT_EQ(*open_query_store(connections), fs::path("/home/u/.local/share/Velmo"));
    EXPECT_EQ(connections_file_path(std::nullopt).error().display(),
              "Cannot locate Application Support directory");
}

}  // namespace
}  // namespace velmo::ui::app_state
