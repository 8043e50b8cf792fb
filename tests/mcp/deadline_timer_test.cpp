// The one timer thread behind every AI call's deadline: a deadline fires once it is due, whether
// it comes before or after one that was dropped, and a dropped deadline never fires.

#include "mcp/server/deadline_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace velmo::mcp::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DeadlineTimer, ADeadlineFiresWhetherItComesBeforeOrAfterOneDropped) {
    struct Case {
        const char* name;
        Clock::duration dropped;  // from now: the deadline armed and dropped first
        Clock::duration armed;    // from now: the one that must fire
    };
    const Case cases[] = {
        {"earlier than the dropped one", 10min, 20ms},
        {"later than the dropped one", 30ms, 80ms},
        {"with nothing dropped since the last fired", 0ms, 10ms},
    };
    for (const auto& c : cases) {
        auto dropped_fired = std::make_shared<std::atomic<bool>>(false);
        if (c.dropped > 0ms) {
            const auto dropped = arm_deadline(Clock::now() + c.dropped,
                                              [dropped_fired] { dropped_fired->store(true); });
            disarm_deadline(dropped);
        }
        auto fired = std::make_shared<std::promise<void>>();
        (void)arm_deadline(Clock::now() + c.armed, [fired] { fired->set_value(); });
        ASSERT_EQ(fired->get_future().wait_for(60s), std::future_status::ready) << c.name;
        EXPECT_FALSE(dropped_fired->load()) << c.name;
    }
}

}  // namespace
}  // namespace velmo::mcp::server
