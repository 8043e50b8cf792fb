/*
 * Checks the record of the last database chosen per connection, first in memory, then as JSON
 * text, then through the store that saves it. Parsing is all or nothing, and a file that cannot be
 * read loads as an empty record with a warning. Saves carry a sequence number, so that an older
 * one arriving late cannot replace a newer one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "last_database/last_database_store.h"
#include "session_state/log_capture.h"
#include "storage/bad_record_files.h"
#include "storage/json_text.h"
#include "storage/temp_folder.h"

namespace velmo::last_database {
namespace {

namespace fs = std::filesystem;

TEST(LastDatabases, SetChangesOnlyOnADifferentText) {
    LastDatabases record;
    EXPECT_TRUE(record.set("c", "sales"));
    EXPECT_FALSE(record.set("c", "sales")) << "the recorded database again: no save";
    EXPECT_TRUE(record.set("c", "Sales")) << "case matters";
    EXPECT_EQ(record.get("c"), "Sales");
    EXPECT_EQ(record.get("other"), std::nullopt);
    EXPECT_TRUE(record.forget("c"));
    EXPECT_FALSE(record.forget("c"));
}

std::string written(const LastDatabases& record) {
    storage::Json json;
    to_json(json, record);
    return storage::to_pretty_json(json).value();
}

TEST(LastDatabases, WritesAndReadsTheFile) {
    EXPECT_EQ(written({}), "{\n  \"connections\": {}\n}");
    LastDatabases record;
    record.set("redis-1", "3");
    EXPECT_EQ(written(record), "{\n  \"connections\": {\n    \"redis-1\": \"3\"\n  }\n}");

    struct Case {
        const char* name;
        std::string_view json;
        std::optional<LastDatabases> expected;  // none: refused
    };
    // One bad value refuses the whole text: in the number case the good entry "a" is not rescued.
    // Unknown keys are skipped, but a repeated key is refused.
    const Case cases[] = {
        {"round trip", R"({"connections": {"redis-1": "3", "pg": "sales"}})",
         LastDatabases{{{"redis-1", "3"}, {"pg", "sales"}}}},
        {"no connections", "{}", LastDatabases{}},
        {"unknown key skipped", R"({"version": 2, "connections": {}})", LastDatabases{}},
        {"number instead of text", R"({"connections": {"a": "x", "redis-1": 3}})", std::nullopt},
        {"null value", R"({"connections": {"a": null}})", std::nullopt},
        {"object value", R"({"connections": {"a": {}}})", std::nullopt},
        {"repeated key", R"({"connections": {}, "connections": {}})", std::nullopt},
        {"not an object", R"("connections")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_last_databases(c.json);
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
            EXPECT_EQ(*parsed, *c.expected) << c.name;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.name;
        }
    }
}

class LastDatabaseStoreTest : public ::testing::Test {
  protected:
    // The store is given the path of connections.json but keeps its record beside it, in
    // last_databases.json, which the tests below write directly.
    void SetUp() override { store_ = LastDatabaseStore::open(dir_ / "connections.json"); }

    // Must stay declared before dir_, which is a reference obtained from it during construction.
    storage::testing::TempFolder scratch_;
    const fs::path& dir_ = scratch_.path();
    LastDatabaseStore store_;
};

TEST_F(LastDatabaseStoreTest, UnreadableFileForgetsChoicesWithAWarning) {
    std::ofstream(dir_ / "last_databases.json") << R"({"connections": {"a": "x", "redis-1": 3}})";
    testing::LogCapture log;
    EXPECT_EQ(store_.load(), LastDatabases{});
    // Matches only the fixed start of the warning, since the reason follows it.
    EXPECT_NE(log.lines().find("WARN last database file is unreadable, using driver defaults: "),
              std::string::npos)
        << log.lines();
}

TEST_F(LastDatabaseStoreTest, RecordThatIsNoFileForgetsChoicesWithAWarning) {
    const auto file = dir_ / "last_databases.json";
    for (const auto& c : storage::testing::bad_record_cases()) {
        SCOPED_TRACE(c.name);
        storage::testing::make_bad_record(file, c.kind, R"({"connections": {"a": )");
        // A new capture for each case, so that a warning from an earlier case cannot satisfy this
        // one.
        testing::LogCapture log;
        EXPECT_EQ(store_.load(), LastDatabases{});
        EXPECT_NE(log.lines().find("WARN "), std::string::npos) << log.lines();
    }
    // Unlike a plain remove, this also clears a folder that has contents.
    fs::remove_all(file);
}

TEST_F(LastDatabaseStoreTest, SavesInSequenceAndDropsRemovedConnections) {
    LastDatabases record;
    record.set("a", "x");
    record.set("b", "y");
    ASSERT_TRUE(store_.save(record, 1).has_value());
    LastDatabases newer = record;
    ASSERT_TRUE(newer.forget("a"));
    // The copy is taken before save 3, yet its save 2 must still lose to it. The late save reports
    // success but writes nothing: the file keeps the record without "a", where save 2 would have
    // brought "a" back.
    const auto late_copy = store_;
    ASSERT_TRUE(store_.save(newer, 3).has_value());
    ASSERT_TRUE(late_copy.save(record, 2).has_value());
    EXPECT_EQ(store_.load(), newer);
}

TEST_F(LastDatabaseStoreTest, WithoutDataFolderWorksInMemoryAndSaysSo) {
    testing::LogCapture log;
    // The log capture must exist before this call, because the warning comes from opening, not
    // from the later save. That save succeeds without touching the disk.
    auto pathless =
        LastDatabaseStore::open(std::unexpected(storage::StorageError::no_data_folder()));
    EXPECT_NE(
        log.lines().find(
            "WARN Last databases are not persistent: Cannot locate Application Support directory"),
        std::string::npos)
        << log.lines();
    EXPECT_TRUE(pathless.save(LastDatabases{{{"a", "b"}}}, 1).has_value());
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace velmo::last_database
