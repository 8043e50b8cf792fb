#include "platform/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "fifo_gate.h"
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

// A checked reveal waits for xdg-open: its failure comes back when it ends, and one still running
// when the wait is over is left to run and counts as started. The stubs wait on pipes the test
// holds, so what is checked is the order of events, never how long they took.
TEST(DesktopOpen, ACheckedRevealWaitsForTheProgramAndNoLonger) {
    storage::testing::TempFolder folder;
    const testing::FifoGate started(folder / "started");
    const testing::FifoGate go(folder / "go");
    ASSERT_TRUE(started.made() && go.made());
    const auto stub = [&](const std::string& body) {
        std::ofstream(folder / "xdg-open") << "#!/bin/sh\n" << body << "\n";
        ::chmod((folder / "xdg-open").c_str(), 0755);
    };
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.path().string() + ":" + old_path).c_str(), 1);
    const std::string announce = "echo > '" + started.path().string() + "'";

    // An hour to wait: only the program's end can bring the answer back.
    stub(announce + "; read _ < '" + go.path().string() + "'; exit 3");
    auto reveal = std::async(std::launch::async, [&] {
        return reveal_path_checked(folder.path(), std::chrono::hours(1));
    });
    ASSERT_TRUE(started.take());
    EXPECT_EQ(reveal.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "answered while the program still ran";
    ASSERT_TRUE(go.give());
    ASSERT_EQ(reveal.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    const auto failed = reveal.get();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "xdg-open exited with status 3");

    // No wait at all: the call is back while the program still waits for the test to read its
    // line.
    stub(announce);
    auto quick = std::async(std::launch::async, [&] {
        return reveal_path_checked(folder.path(), std::chrono::milliseconds(0));
    });
    const bool back = quick.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    EXPECT_TRUE(back) << "waited on the running program";
    // Read either way, so a call that waits on the program is let go.
    EXPECT_TRUE(started.take()) << "the program ran on after the call";
    EXPECT_TRUE(quick.get().has_value());
    ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace velmo::platform
