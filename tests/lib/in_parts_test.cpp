#include "lib/in_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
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

}  // namespace
}  // namespace velmo::lib
