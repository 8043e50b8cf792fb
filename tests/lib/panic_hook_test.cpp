/*
 * Checks what a dying process leaves in its log: first the two functions that build the record's
 * text, then real crashes. The death test forks a child for each case, which opens the log,
 * installs the hook, writes an ordinary line and crashes in a second thread. The parent then reads
 * the file from the folder both share and expects that line, one headline and an indented
 * backtrace.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lib/log.h"
#include "storage/temp_folder.h"

namespace velmo::lib::log {
namespace {

namespace fs = std::filesystem;
using storage::testing::TempFolder;

TEST(PanicRecord, HeadlineNamesThreadLocationAndMessage) {
    EXPECT_EQ(panic_headline("worker", "x:10:5", "boom\nmore"),
              "panic in thread worker (x:10:5): boom \u23CE more");
    // An empty thread name is written as "unnamed" rather than leaving a gap in the headline.
    EXPECT_EQ(panic_headline("", "x:1:1", "m"), "panic in thread unnamed (x:1:1): m");
}

TEST(PanicRecord, BacktraceLinesAreIndentedOnTheirOwnLines) {
    // A default time_point is the epoch, which makes the stamp fixed. The backtrace's \r\n is
    // reduced to \n, and each frame gets four spaces.
    const auto record = format_panic_record(std::chrono::system_clock::time_point{}, "main",
                                            "unknown", "m", "#0 frame\r\n#1 other\n");
    EXPECT_EQ(record,
              "1970-01-01 00:00:00.000Z ERROR panic in thread main (unknown): m\n"
              "    #0 frame\n"
              "    #1 other\n");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each crash runs in a child process; the parent reads the record the child left in the log.
struct CrashCase {
    const char* name;
    const char* thread_name;  // nullptr: left unnamed
    void (*crash)();
    std::string_view headline;
};

[[noreturn]] void throw_text() {
    throw std::runtime_error("boom\nmore");
}
[[noreturn]] void throw_number() {
    // An int has no what(), so the headline has to fall back to a fixed text.
    throw 42;
}
void raise_segv() {
    ::raise(SIGSEGV);
}

void crash_in_thread(const CrashCase& c) {
    // Capturing c by reference is sound because the join below keeps it alive. An exception that
    // leaves a std::thread's function goes to std::terminate, where no caller's catch can take it
    // first.
    std::thread worker([&c] {
        if (c.thread_name) ::pthread_setname_np(::pthread_self(), c.thread_name);
        c.crash();
    });
    worker.join();
}

TEST(PanicHookDeathTest, WritesOneRecordWithBacktraceThenDies) {
    // The default (forking) style: the child writes into the folder the parent then reads.
    const CrashCase cases[] = {
        {"exception", "worker", throw_text,
         "ERROR panic in thread worker (unknown): boom \u23CE more"},
        {"non-text", nullptr, throw_number,
         "ERROR panic in thread unnamed (unknown): (non-string panic payload)"},
        {"signal", "crasher", raise_segv,
         "ERROR panic in thread crasher (unknown): fatal signal SIGSEGV"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        // The empty pattern accepts whatever the child prints; the evidence is in the log file.
        // Opening the log and installing the hook happen in the child, so the test process keeps
        // its own state.
        EXPECT_DEATH(
            {
                init_in(temp.path());
                install_panic_hook();
                info("before");
                crash_in_thread(c);
            },
            "")
            << c.name;
        const std::string log = read_file(temp.path() / "velmo.log");
        std::istringstream lines(log);
        std::string line;
        std::getline(lines, line);
        EXPECT_TRUE(line.ends_with(" INFO before")) << line;
        std::getline(lines, line);
        // Skips the 24 bytes of the stamp, which differ at each run, and keeps the space before
        // the level.
        EXPECT_EQ(line.substr(24, std::string::npos), " " + std::string(c.headline)) << c.name;
        int frames = 0;
        bool more_records = false;
        while (std::getline(lines, line)) {
            // Four leading spaces mark a backtrace frame. Any other line after the headline would
            // start a second record for the same crash.
            if (line.starts_with("    "))
                ++frames;
            else
                more_records = true;
        }
        EXPECT_GT(frames, 0) << c.name;
        EXPECT_FALSE(more_records) << c.name << ": " << log;
    }
}

}  // namespace
}  // namespace velmo::lib::log
