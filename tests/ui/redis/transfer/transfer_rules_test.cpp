/*
 * Checks the text helpers behind the Redis transfer dialog by calling them directly, so no window
 * or server is needed. Names for export files are built in two steps: a connection name is reduced
 * to characters fit for a file name, then scope, date and extension are added. The other cases
 * cover server version parsing, the size and time figures, the progress line and the import
 * summary. The tests share no state and can run in any order.
 */
#include "ui/redis/transfer/transfer_rules.h"

#include <gtest/gtest.h>

#include "transfer/redis/command_import.h"
#include "ui/redis/transfer/transfer_dialog.h"

namespace velmo::ui::redis::transfer_dialog {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// Replacement is one underscore per rejected character, with no merging: the space and the #
// before the 2 give two in a row. Letters and digits outside ASCII survive as whole UTF-8
// sequences.
TEST(TransferRules, FileNameBaseKeepsLettersDigitsAndDashes) {
    EXPECT_EQ(file_name_base("prod cache #2"), "prod_cache__2");
    EXPECT_EQ(file_name_base("a/b c"), "a_b_c");
    EXPECT_EQ(file_name_base("caf\xc3\xa9-1"), "caf\xc3\xa9-1");
    EXPECT_EQ(file_name_base("\xe7\xbc\x93\xe5\xad\x98\xd9\xa3"),
              "\xe7\xbc\x93\xe5\xad\x98\xd9\xa3");
    // A byte that is not valid UTF-8 costs one underscore, and the dot costs another.
    EXPECT_EQ(file_name_base("x\xff."), "x__");
}

TEST(TransferRules, SuggestedNamesCarryTheScopeAndTheUtcDate) {
    const auto day = sys_days{std::chrono::year{2026} / 12 / 16};
    EXPECT_EQ(suggested_file_name("prod_cache", false, 3, FileKind::Commands, day + 10h),
              "prod_cache-db3-20261216.redis");
    EXPECT_EQ(suggested_file_name("prod_cache", false, 3, FileKind::Json, day),
              "prod_cache-db3-20261216.json");
    EXPECT_EQ(suggested_file_name("prod_cache", false, 15, FileKind::Backup, day),
              "prod_cache-db15-20261216.redisdump");
    // For a cluster the word "cluster" takes the place of the database part, so the database
    // number passed here does not appear.
    EXPECT_EQ(suggested_file_name("c", true, 0, FileKind::Commands, day),
              "c-cluster-20261216.redis");
    // Just before and after midnight UTC, whatever the local zone.
    EXPECT_EQ(suggested_file_name("c", false, 0, FileKind::Backup, day + 24h - 1s),
              "c-db0-20261216.redisdump");
    EXPECT_EQ(suggested_file_name("c", false, 0, FileKind::Backup, day + 24h),
              "c-db0-20261217.redisdump");
    // Dates before 1970 are held at the epoch day.
    EXPECT_EQ(suggested_file_name("c", false, 0, FileKind::Backup,
                                  sys_days{std::chrono::year{1969} / 7 / 20}),
              "c-db0-19700101.redisdump");
}

// One leading plus is accepted, and everything before the dot must then be digits. A value above
// the 32-bit maximum gives 0 like other unreadable text; it does not wrap.
TEST(TransferRules, MajorVersionIsTheNumberBeforeTheFirstDot) {
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"7.2.4", 7},
        {"10", 10},
        {"+8.0", 8},
        {"redis-7.0", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"-7.0", 0},
        {"4294967295.1", 4294967295u},
        {"4294967296.1", 0},
        {"7a.1", 0},
        {".5", 0},
    };
    for (const auto& [text, major] : cases) EXPECT_EQ(major_version(text), major) << text;
}

TEST(TransferRules, DonePageFigures) {
    // A decimal shows only when it matters: 1536 / 1024 is 1.5, while 1049600 bytes is 1.001 MB
    // and reads as 1. TB is the largest unit, so 2048 TB stays as it is.
    const std::pair<std::uint64_t, std::string_view> sizes[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1536, "1.5 KB"},
        {1049600, "1 MB"},
        {125829120, "120 MB"},
        {158019174, "151 MB"},             // 150.7 MB: rounded, not cut
        {2097152 + 1048576 / 40, "2 MB"},  // 2.025: below the twentieth, no decimals
        {2147483648ull, "2 GB"},
        {1099511627776ull * 2048, "2048 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(file_size_text(bytes), text) << bytes;
    EXPECT_EQ(elapsed_text(12300ms), "12.3s");
    // The minutes form is chosen from the unrounded time: 59.96 s is still under a minute, then
    // rounds to 60.0.
    EXPECT_EQ(elapsed_text(59960ms), "60.0s");
    EXPECT_EQ(elapsed_text(0ns), "0.0s");
    EXPECT_EQ(elapsed_text(125s), "2m 5s");
}

// A restore counts its keys as it reads the file: its line says how many are in, not that keys
// are being collected.
TEST(TransferRules, TheProgressLineOfEachKindOfRun) {
    EXPECT_EQ(progress_status(false, 0, 0, 1200), "Collecting keys… 1200");
    EXPECT_EQ(progress_status(false, 500, 1200, 1200), "500 / 1200 keys");
    EXPECT_EQ(progress_status(true, 1500, 0, 0), "Restoring keys… 1500");
    EXPECT_EQ(progress_status(true, 0, 0, 0), "Restoring keys… 0");
}

TEST(TransferRules, ImportSummaryListsTheKeptFailuresAndSaysWhenMoreFailed) {
    transfer::redis::ImportSummary summary;
    summary.succeeded = 3;
    // Five more failures than the 20 kept below, which is what brings out the closing ellipsis;
    // once the count equals the list, the text ends at the last error.
    summary.failed = 25;
    for (std::uint64_t i = 1; i <= 20; ++i)
        summary.failures.push_back({"SET k " + std::to_string(i), "ERR x", i});
    auto text = import_summary_text(summary);
    EXPECT_TRUE(
        text.starts_with("Succeeded 3, failed 25:\nLine 1  SET k 1\n    ERR x\nLine 2  SET k 2"));
    EXPECT_TRUE(text.ends_with("Line 20  SET k 20\n    ERR x\n\xE2\x80\xA6"));
    summary.failed = 20;
    EXPECT_TRUE(import_summary_text(summary).ends_with("Line 20  SET k 20\n    ERR x"));
}

}  // namespace
}  // namespace velmo::ui::redis::transfer_dialog
