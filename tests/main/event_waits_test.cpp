// The file wait follows the folders a program makes on the way to the file, also one made in the
// moment between the failed watch on it and the watch on its parent.

#include "main/event_waits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Runs just before a watch is placed on a folder; passes through while empty.
std::function<void(const char*)>& before_watch() {
    static std::function<void(const char*)> hook;
    return hook;
}

}  // namespace

// Stands in for the C library's call, so that the test can act between two watches.
extern "C" int inotify_add_watch(int fd, const char* path, std::uint32_t mask) {
    if (before_watch()) before_watch()(path);
    return static_cast<int>(::syscall(SYS_inotify_add_watch, fd, path, mask));
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EventWaits, AFolderMadeBetweenTwoWatchesIsFollowedDown) {
    const fs::path base =
        fs::temp_directory_path() / ("velmo_event_waits_" + std::to_string(::getpid()));
    fs::remove_all(base);
    ASSERT_TRUE(fs::create_directory(base));
    const fs::path file = base / "a" / "f";
    // The program makes `a` once the wait found it missing and before it watches `base`.
    before_watch() = [&](const char* path) {
        if (path == base.string() && !fs::exists(base / "a")) fs::create_directory(base / "a");
    };
    bool written = false;
    const bool seen = velmo::tests::wait_for_file(
        file,
        [&] {
            // The file comes after the first look, so only a watch on `a` can wake the wait.
            if (!written) {
                written = true;
                std::ofstream(file) << "x";
                return false;
            }
            return fs::exists(file);
        },
        20s);
    before_watch() = nullptr;
    fs::remove_all(base);
    EXPECT_TRUE(seen) << "the wait ran to its limit: nothing woke it when the file came";
}

}  // namespace
