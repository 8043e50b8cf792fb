// The DuckDB library shares the program's allocator: one a user preloads in place of the C
// library's (another malloc, a profiler, a leak checker) gets DuckDB's blocks too. Bound to its own
// dependencies first, DuckDB freed with the C library what the C library had taken from the
// preloaded allocator (the text of an open's error), and the program aborted.
#include <duckdb.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "storage/temp_folder.h"

namespace velmo::db::duckdb {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome open_under_the_preloaded_allocator(const std::filesystem::path& file) {
    const std::string command = "env LD_PRELOAD=" + quoted(VELMO_TAGGED_ALLOCATOR) + " " +
                                quoted(VELMO_DUCKDB_OPEN_PROBE) + " " + quoted(file.string()) +
                                " 2>&1";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 512> buffer{};
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        outcome.output.append(buffer.data(), read);
    outcome.status = ::pclose(pipe);
    return outcome;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(DuckDbUnderAPreloadedAllocator, OpensAndFailsToOpenWithoutAborting) {
    // A sanitizer's runtime is the allocator there and must come first.
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime replaces the allocator";
    storage::testing::TempFolder folder;
    const auto good = folder / "good.duckdb";
    {
        duckdb_database database = nullptr;
        ASSERT_EQ(duckdb_open(good.c_str(), &database), DuckDBSuccess);
        duckdb_close(&database);
    }
    std::ofstream(folder / "text.duckdb") << "not a database\n";
    std::filesystem::create_directory(folder / "folder.duckdb");
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"good.duckdb", "opened"},
        {"text.duckdb", "not a valid DuckDB database file"},
        {"folder.duckdb", "Connection failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto outcome = open_under_the_preloaded_allocator(folder / c.file);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
            << "status " << outcome.status << ": " << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    }
}

}  // namespace
}  // namespace velmo::db::duckdb
