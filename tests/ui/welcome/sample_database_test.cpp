/*
 * Creates the sample SQLite database through the fixture's connection manager, then checks both
 * sides of the result: the file in the "samples" folder and the record in the store. First,
 * repeated and failing requests go through the create call, which hands back a record or an error
 * text. A request that overlaps a running one goes through the open call, which reports back
 * through hooks once events are processed. Contents are counted over a separate read-only SQLite
 * handle, so the numbers come from the file on disk.
 */
#include "ui/welcome/sample/sample_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "welcome_fixture.h"

namespace velmo::testing {
namespace {

namespace sample = ui::welcome::sample;

// Runs a query with one integer result. The value starts at -1, which no count(*) can give, so a
// failed open or a bad query shows up as a mismatch. Read-only mode also keeps SQLite from
// creating a missing file.
std::int64_t count(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

TEST_F(WelcomeTest, TheFirstSampleRequestWritesTheFileAndStoresTheRecord) {
    auto record = sample::create_sample_database(*manager_, "Velmo Sample", {2026, 12, 27});
    ASSERT_TRUE(record) << record.error();
    const auto file = folder_ / "samples" / "velmo-sample.sqlite";
    EXPECT_EQ(record->id, "velmo-sample");
    EXPECT_EQ(record->kind, storage::DbKind::Sqlite);
    EXPECT_EQ(record->path, file);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "samples" / ".velmo-sample.sqlite.tmp"));
    EXPECT_EQ(count(file, "SELECT count(*) FROM customers"), 2000);
    EXPECT_EQ(count(file, "SELECT count(*) FROM sqlite_master WHERE type = 'view'"), 2);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].name, "Velmo Sample");
}

TEST_F(WelcomeTest, ALaterRequestKeepsTheRecordAndRebuildsOnlyAMissingFile) {
    auto first = sample::create_sample_database(*manager_, "Velmo Sample", {2026, 12, 27});
    ASSERT_TRUE(first);
    auto renamed = *first;
    // Both edits differ from what a fresh record would hold, so a record that was written over
    // would show.
    renamed.name = "My Shop";
    renamed.starred = true;
    store({renamed});
    const auto file = *first->path;
    const auto written = std::filesystem::last_write_time(file);

    auto again = sample::create_sample_database(*manager_, "Other Name", {2026, 12, 28});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "My Shop");
    EXPECT_EQ(std::filesystem::last_write_time(file), written)
        << "an existing file is not rewritten";

    // Only the file goes; the record stays stored. The rebuild must leave that record equal to the
    // edited one, with neither "Other Name" nor a cleared star.
    std::filesystem::remove(file);
    auto rebuilt = sample::create_sample_database(*manager_, "Other Name", {2026, 12, 28});
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0], renamed);
}

TEST_F(WelcomeTest, SampleFailuresAreTexts) {
    corrupt_store();
    auto unreadable = sample::create_sample_database(*manager_, "Velmo Sample", {2026, 12, 27});
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(
        unreadable.error().starts_with("Configuration file corrupted or failed to parse: "));

    std::filesystem::remove(manager_->path());
    // A plain file takes the folder's name, so nothing can be created beneath it. The corrupt
    // store was removed first, which leaves this as the only cause of failure, and no record may
    // remain afterwards.
    std::ofstream(folder_ / "samples") << "a file where the folder should be";
    auto blocked = sample::create_sample_database(*manager_, "Velmo Sample", {2026, 12, 27});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Connection failed: Not a directory");
    EXPECT_TRUE(stored().empty());
}

TEST_F(WelcomeTest, ASecondRequestWhileOneRunsIsIgnored) {
    int connects = 0;
    std::vector<storage::StoredConnectionConfig> added;
    sample::SampleHooks hooks;
    hooks.add_if_missing = [&](storage::StoredConnectionConfig record) {
        added.push_back(std::move(record));
    };
    hooks.connect = [&](const std::string& id, QWidget*) {
        EXPECT_EQ(id, "velmo-sample");
        ++connects;
    };
    bool finished = false;
    EXPECT_TRUE(
        sample::open_sample_database(manager_, window_.get(), hooks, [&] { finished = true; }));
    // No events are processed between the two calls, so the first request is still pending here
    // and the second returns false.
    EXPECT_FALSE(sample::open_sample_database(manager_, window_.get(), hooks, {}));
    EXPECT_TRUE(test::process_events_until([&] { return connects == 1; }, 20000));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(sample::sample_in_progress());
    EXPECT_EQ(added.size(), 1u);
    EXPECT_EQ(stored().size(), 1u);
}

TEST(SampleToday, IsACivilDate) {
    const auto today = ui::welcome::sample::today_utc();
    // The date depends on the clock, so only ranges can be checked.
    EXPECT_GE(today.year, 2024);
    EXPECT_GE(today.month, 1u);
    EXPECT_LE(today.month, 12u);
    EXPECT_GE(today.day, 1u);
    EXPECT_LE(today.day, 31u);
}

}  // namespace
}  // namespace velmo::testing
