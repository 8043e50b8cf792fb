/*
 * Exercises the log from the inside out: formatting one line, then a LogFile that counts its bytes
 * and rotates through velmo.log, velmo.1.log and velmo.2.log, then the process-wide log behind
 * init_in, write and info. The LogFile tests each open their own file in a temporary folder, with
 * small limits where rotation matters. The Log tests share one state per process, so the order
 * they run in matters to the one that needs a log not yet opened.
 */
#include "lib/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "storage/temp_folder.h"
#include "support/log_set_aside.h"

namespace velmo::lib::log {
namespace {

namespace fs = std::filesystem;
using storage::testing::TempFolder;

// Reads in binary so that line ends are compared as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view content) {
    // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
    // the file closed before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

std::chrono::system_clock::time_point at(long long milliseconds_since_epoch) {
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(milliseconds_since_epoch));
}

TEST(LogLine, FormatsUtcTimeStampLevelAndMessage) {
    struct Case {
        long long ms;
        LogLevel level;
        std::string_view expected;
    };
    // The last three digits of the input become the milliseconds: 1709802302041 ends in .041. A
    // time before 1970 is held at the epoch, so -5000 prints the same stamp as 0.
    const Case cases[] = {
        {1709802302041, LogLevel::Info, "2024-03-07 09:05:02.041Z INFO m\n"},
        {0, LogLevel::Warn, "1970-01-01 00:00:00.000Z WARN m\n"},
        {-5000, LogLevel::Error, "1970-01-01 00:00:00.000Z ERROR m\n"},       // before 1970
        {951782400999, LogLevel::Info, "2000-02-29 00:00:00.999Z INFO m\n"},  // leap day
        {4102444799000, LogLevel::Info, "2099-12-31 23:59:59.000Z INFO m\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_line(at(c.ms), c.level, "m"), c.expected) << c.ms;
}

TEST(LogLine, ReplacesLineBreaksButKeepsLoneCarriageReturns) {
    // A \r\n pair becomes one symbol, as a lone \n does, with a space on both sides. Two breaks in
    // a row therefore leave two spaces between their symbols.
    EXPECT_EQ(replace_line_breaks("a\r\nb\nc\rd"), "a \u23CE b \u23CE c\rd");
    EXPECT_EQ(replace_line_breaks("\n\n"), " \u23CE  \u23CE ");
    // Only the second \r belongs to the line break; the first stands alone and is kept.
    EXPECT_EQ(replace_line_breaks("\r\r\n"), "\r \u23CE ");
    EXPECT_EQ(replace_line_breaks("plain"), "plain");
}

TEST(LogFile, OpensInCreatedFolderAndCountsExistingBytes) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Velmo" / "logs";
    {
        // The inner scope closes the first LogFile, so the second open finds a finished file and
        // has to take its count from the disk.
        auto file = LogFile::open(folder);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->written(), 0u);
        ASSERT_TRUE(file->append_line("first\n"));
    }
    auto reopened = LogFile::open(folder);
    ASSERT_TRUE(reopened.has_value());
    // The six bytes of "first\n", counted from the file itself. Starting from 0 here would let a
    // reopened log grow past its limit.
    EXPECT_EQ(reopened->written(), 6u);
    ASSERT_TRUE(reopened->append_line("second\n"));
    EXPECT_EQ(read_file(folder / "velmo.log"), "first\nsecond\n");
}

TEST(LogFile, OpenFailsWhenFolderCannotBeCreated) {
    TempFolder temp;
    // A plain file in the place of a parent folder makes creating the folder fail whatever rights
    // the user has.
    write_file(temp.path() / "blocker", "x");
    EXPECT_FALSE(LogFile::open(temp.path() / "blocker" / "logs").has_value());
}

// The current file sits at `existing` bytes; the line decides whether it rotates first.
TEST(LogFile, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    struct Case {
        std::uint64_t existing;
        std::size_t line_length;
        bool rotates;
    };
    // The default limit is 5242880 bytes. 5242870 + 10 reaches it exactly and stays; 5242870 + 11
    // is one byte past and rotates. An empty file is exempt, since rotating it would make no room.
    const Case cases[] = {
        {5242870, 10, false},  // exactly at the limit is still fine
        {5242870, 11, true},
        {0, 5242881, false},  // an empty file takes any line
    };
    for (const auto& c : cases) {
        TempFolder temp;
        { std::ofstream(temp.path() / "velmo.log"); }
        // Stretches the empty file to the wanted size without writing megabytes of text for each
        // case.
        ASSERT_EQ(::truncate((temp.path() / "velmo.log").c_str(), static_cast<off_t>(c.existing)),
                  0);
        auto file = LogFile::open(temp.path());
        ASSERT_TRUE(file.has_value());
        // The newline added below is part of line_length, hence one x fewer.
        const std::string line(c.line_length - 1, 'x');
        ASSERT_TRUE(file->append_line(line + "\n"));
        EXPECT_EQ(fs::exists(temp.path() / "velmo.1.log"), c.rotates)
            << c.existing << "+" << c.line_length;
        // Rotation starts the count again with just the new line, 11 in the second case; otherwise
        // the line is added to what was there.
        EXPECT_EQ(file->written(), c.rotates ? c.line_length : c.existing + c.line_length);
    }
}

TEST(LogFile, OversizedFirstLineIsWrittenAndTheNextLineRotates) {
    TempFolder temp;
    auto file = LogFile::open(temp.path(), 100);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->append_line(std::string(150, 'a') + "\n"));
    EXPECT_FALSE(fs::exists(temp.path() / "velmo.1.log"));
    // The file holds 151 bytes against a limit of 100, so even these two bytes rotate first.
    ASSERT_TRUE(file->append_line("b\n"));
    EXPECT_EQ(fs::file_size(temp.path() / "velmo.1.log"), 151u);
    EXPECT_EQ(read_file(temp.path() / "velmo.log"), "b\n");
}

TEST(LogFile, RotationShiftsGenerationsAndDropsTheOldest) {
    struct Case {
        bool first_present;
        bool second_present;
    };
    const Case cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        TempFolder temp;
        write_file(temp.path() / "velmo.log", "current\n");
        if (c.first_present) write_file(temp.path() / "velmo.1.log", "first\n");
        if (c.second_present) write_file(temp.path() / "velmo.2.log", "second\n");
        auto file = LogFile::open(temp.path(), 10);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->append_line("next line\n"));
        EXPECT_EQ(read_file(temp.path() / "velmo.log"), "next line\n");
        EXPECT_EQ(file->written(), 10u);
        // Older generations move before the current file takes this name. With all three files
        // present, "first" overwrites "second", which is the one dropped.
        EXPECT_EQ(read_file(temp.path() / "velmo.1.log"), "current\n");
        if (c.first_present)
            EXPECT_EQ(read_file(temp.path() / "velmo.2.log"), "first\n");
        else
            EXPECT_FALSE(fs::exists(temp.path() / "velmo.2.log"));
    }
}

// A rotation that cannot rename must neither lose the line nor eat a generation on each retry.
// A folder in the place of velmo.1.log makes its rename fail, even for root.
TEST(LogFile, FailedRotationKeepsAppendingAndKeepsEveryGeneration) {
    TempFolder temp;
    write_file(temp.path() / "velmo.log", "current\n");
    fs::create_directory(temp.path() / "velmo.1.log");
    write_file(temp.path() / "velmo.1.log" / "inside", "x");
    write_file(temp.path() / "velmo.2.log", "second\n");
    auto file = LogFile::open(temp.path(), 10);
    ASSERT_TRUE(file.has_value());
    testing::internal::CaptureStderr();
    // 8 + 5 is already past the limit of 10, so all three lines want a rotation and meet the same
    // obstacle.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(file->append_line("line\n"));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reported.starts_with("log rotation failed, still appending to velmo.log: "))
        << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << "reported once";
    EXPECT_EQ(read_file(temp.path() / "velmo.log"), "current\nline\nline\nline\n");
    EXPECT_EQ(read_file(temp.path() / "velmo.2.log"), "second\n");
    // 8 bytes of "current\n" plus three lines of 5: the count goes on growing while rotation
    // fails, which keeps the next line trying.
    EXPECT_EQ(file->written(), 23u);

    // Once the obstacle is gone the next line rotates as usual.
    fs::remove_all(temp.path() / "velmo.1.log");
    write_file(temp.path() / "velmo.1.log", "first\n");
    ASSERT_TRUE(file->append_line("after\n"));
    EXPECT_EQ(read_file(temp.path() / "velmo.log"), "after\n");
    EXPECT_EQ(read_file(temp.path() / "velmo.1.log"), "current\nline\nline\nline\n");
    EXPECT_EQ(read_file(temp.path() / "velmo.2.log"), "first\n");
}

TEST(Log, LinesBeforeInitGoToStandardErrorInTheFileFormat) {
    // The tests of this binary that open a log put the one before back when they end.
    if (log_dir()) GTEST_SKIP() << "log already initialised in this process";
    testing::internal::CaptureStderr();
    write(1, "before\ninit");
    const std::string out = testing::internal::GetCapturedStderr();
    // The stamp from the year to the Z takes 24 bytes, so the Z is at index 23. Sizes are in
    // bytes, and the line break symbol counts as three on both sides. Level 1 prints as WARN.
    ASSERT_EQ(out.size(), 24 + std::string_view(" WARN before \u23CE init\n").size());
    EXPECT_EQ(out.substr(24), " WARN before \u23CE init\n");
    EXPECT_EQ(out[23], 'Z');
}

TEST(Log, ConcurrentLinesNeverInterleave) {
    TempFolder temp;
    // Declared after the folder and so destroyed before it: the earlier log is back in place by
    // the time this one's folder is removed.
    const velmo::test::LogSetAside log_before;
    ASSERT_EQ(init_in(temp.path()), temp.path());
    EXPECT_EQ(log_dir(), temp.path());
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread repeats one letter of its own, so a line mixed from two threads shows a
            // foreign letter or a wrong length.
            const std::string message(100, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) info(message);
        });
    }
    // Joined before the file is read, so all 1600 lines have been handed to the log by then.
    for (auto& thread : threads) thread.join();
    std::istringstream lines(read_file(temp.path() / "velmo.log"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // 24 bytes of stamp, 6 of " INFO " and the 100 letters. It is an ASSERT because the next
        // check reads index 30, which a shorter line may not have.
        ASSERT_EQ(line.size(), 24 + 6 + 100u) << line;
        EXPECT_EQ(line.substr(30), std::string(100, line[30]));
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(Log, InitReportsFailureOnStandardError) {
    TempFolder temp;
    write_file(temp.path() / "blocker", "x");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(init_in(temp.path() / "blocker" / "logs").has_value());
    // The reason after the colon comes from the system, so only the fixed beginning is compared.
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
        "log file cannot be opened, logging to stderr only: "));
}

}  // namespace
}  // namespace velmo::lib::log
