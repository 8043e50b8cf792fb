#include "platform/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "storage/temp_folder.h"

namespace velmo::platform {
namespace {

TEST(DesktopOpen, RefusesAddressesThatWouldPassForOptions) {
    for (const auto url : {"", "--help", "-x"}) EXPECT_FALSE(open_url(url).has_value()) << url;
}

TEST(DesktopOpen, ReportsAProgramThatCannotStart) {
    auto started = start_program({"velmo-no-such-program", "arg"});
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().find("cannot be started"), std::string::npos);
    EXPECT_TRUE(start_program({"true"}).has_value());
}

// A checked reveal waits for xdg-open: its failure comes back as soon as it ends, and one that
// takes too long is left to run and counts as started.
TEST(DesktopOpen, ACheckedRevealWaitsForTheProgramAndNoLonger) {
    storage::testing::TempFolder folder;
    const auto stub = [&](const std::string& body) {
        std::ofstream(folder / "xdg-open") << "#!/bin/sh\n" << body << "\n";
        ::chmod((folder / "xdg-open").c_str(), 0755);
    };
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.path().string() + ":" + old_path).c_str(), 1);
    using std::chrono::steady_clock;

    stub("sleep 0.2; exit 3");
    auto start = steady_clock::now();
    auto failed = reveal_path_checked(folder.path(), std::chrono::seconds(20));
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "xdg-open exited with status 3");

    // Its output goes nowhere, so the test's own output closes when the test ends.
    stub("exec sleep 2 </dev/null >/dev/null 2>&1");
    start = steady_clock::now();
    EXPECT_TRUE(reveal_path_checked(folder.path(), std::chrono::milliseconds(300)).has_value());
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace velmo::platform
