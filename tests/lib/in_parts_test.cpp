#include "lib/in_parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmo::lib {
namespace {

// Every part runs once, however many parts there are beside the kept threads, also when each
// part runs parts of its own (as a width pass's slices decode their ranges in parts).
TEST(RunInParts, RunsEveryPartOnceNestedOrNot) {
    for (const std::size_t parts : {0UL, 1UL, 2UL, 7UL, 300UL}) {
        for (const std::size_t inner : {0UL, 1UL, 5UL}) {
            SCOPED_TRACE(testing::Message() << parts << " parts of " << inner);
            std::vector<std::atomic<int>> ran(parts * std::max<std::size_t>(inner, 1));
            run_in_parts(parts, [&](std::size_t p) {
                if (inner == 0) {
                    ++ran[p];
                    return;
                }
                run_in_parts(inner, [&](std::size_t q) { ++ran[(p * inner) + q]; });
            });
            for (const std::atomic<int>& times : ran) EXPECT_EQ(times.load(), 1);
        }
    }
}

// A part's failure is raised on the caller once every other part has ended, whichever thread
// ran it.
TEST(RunInParts, RaisesAFailureOnceEveryPartHasEnded) {
    for (const std::size_t failing : {0UL, 3UL, 63UL}) {
        std::atomic<int> ended = 0;
        EXPECT_THROW(run_in_parts(64,
                                  [&](std::size_t p) {
                                      if (p == failing) throw std::runtime_error("out of memory");
                                      ++ended;
                                  }),
                     std::runtime_error);
        EXPECT_EQ(ended.load(), 63) << failing;
    }
}

// The process ends while parts of another thread's work still run (a read nobody waits for at
// quit): it neither waits on them nor takes their threads from under them.
TEST(RunInPartsDeathTest, TheProcessEndsWhilePartsStillRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // An exit waiting on the parts ends here instead, killed.
            alarm(60);
            // Kept past the statics' end: the parts still wait on them then.
            auto* mutex = new std::mutex;
            auto* changed = new std::condition_variable;
            auto* started = new int(0);
            std::thread([=] {
                run_in_parts(2, [=](std::size_t) {
                    std::unique_lock lock(*mutex);
                    ++*started;
                    changed->notify_all();
                    changed->wait(lock, [] { return false; });
                });
            }).detach();
            std::unique_lock lock(*mutex);
            changed->wait(lock, [=] { return *started == 2; });
            lock.unlock();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmo::lib
