/*
 * Checks a channel through its sender and receiver ends: order, closing on either side, and
 * wake-ups under concurrent sends.
 */
#include "lib/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmo::lib {
namespace {

TEST(Channel, DeliversInOrderAndClosesWhenEverySenderIsGone) {
    auto [sender, receiver] = make_channel<int>();
    auto copy = sender;
    EXPECT_TRUE(sender.send(1));
    EXPECT_TRUE(copy.send(2));
    { auto moved = std::move(sender); }
    EXPECT_FALSE(receiver.closed());  // `copy` still sends
    { auto last = std::move(copy); }
    // Messages sent before the last sender went are still delivered; only then does receive return
    // nullopt instead of waiting.
    EXPECT_EQ(receiver.receive(), 1);
    EXPECT_EQ(receiver.receive(), 2);
    EXPECT_TRUE(receiver.closed());
    EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<std::string>();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send("dropped"));
}

TEST(Channel, WakesTheReceiverForEverySendFromAnyThread) {
    auto [sender, receiver] = make_channel<int>();
    std::atomic<int> wakes{0};
    receiver.set_wake([&] { ++wakes; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t, s = sender] {
            // Thread t sends t * 100 to t * 100 + 99, so four threads give 400 distinct values.
            for (int i = 0; i < 100; ++i) s.send(t * 100 + i);
        });
    for (auto& thread : threads) thread.join();
    // The sending threads have been joined, so try_receive can drain everything without waiting.
    int received = 0;
    while (receiver.try_receive()) ++received;
    EXPECT_EQ(received, 400);
    EXPECT_EQ(wakes.load(), 400);
}

}  // namespace
}  // namespace velmo::lib
