// A connect thread that cannot be started: the failure is told once, with the system's reason.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {
namespace {

// Leaves no room in the address space for the connect thread's stack, connects, and ends the
// process with 0 when the error reads as it should.
[[noreturn]] void connect_without_room() {
    std::ifstream status("/proc/self/statm");
    unsigned long pages = 0;
    status >> pages;
    const auto in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit tight{in_use + 1024 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &tight);
    ConnectParams params;
    params.host = "127.0.0.1";
    params.port = 1;
    auto connection = connect_on_thread(params);
    const std::string shown = connection ? "connected" : connection.error().display();
    std::fprintf(stderr, "%s\n", shown.c_str());
    std::exit(shown == "Connection failed: Resource temporarily unavailable" ? 0 : 1);
}

TEST(SqlServerConnectThread, AThreadThatCannotStartSaysConnectionFailedOnce) {
    // In a process of its own: a child forked from this one inherits the stacks of threads that
    // earlier tests ended, which a new thread takes without asking for room.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(connect_without_room(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace velmo::db::sqlserver
