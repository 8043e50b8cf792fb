#include "db/tls/closing_threads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "storage/temp_folder.h"

namespace velmo::db::tls {
namespace {

struct ExitBegun {
    std::mutex mutex;
    std::condition_variable begun;
    bool exiting = false;
};

ExitBegun& exit_begun() {
    static auto* state = new ExitBegun;
    return *state;
}

// A connection still closing when the program ends is waited for: the crypto library's clean-up at
// exit would otherwise free the locks its closing takes.
TEST(ClosingThreadsDeathTest, TheProcessEndsOnlyAfterAClosingThatRunsAtItsEnd) {
    storage::testing::TempFolder folder;
    static std::filesystem::path marker;
    marker = folder / "closed";
    EXPECT_EXIT(
        {
            close_in_background([] {
                auto& state = exit_begun();
                std::unique_lock lock(state.mutex);
                state.begun.wait(lock, [&] { return state.exiting; });
                std::ofstream(marker) << "closed";
            });
            // Registered after the closing's own exit handler, so it runs first: the closing goes
            // on only once the exit is under way.
            std::atexit([] {
                auto& state = exit_begun();
                {
                    std::lock_guard lock(state.mutex);
                    state.exiting = true;
                }
                state.begun.notify_all();
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace velmo::db::tls
