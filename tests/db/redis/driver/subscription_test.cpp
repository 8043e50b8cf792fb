/*
 * Drives publish and subscribe against a live server, with the suite run once for Redis and once
 * for Valkey. A driver opens a subscription and messages are published through ordinary driver
 * calls, so they pass through the server before next_message or next_batch hands them over.
 * Subscribing has to come before publishing, because the server keeps nothing for later
 * subscribers. The server is shared state, so several tests put the process id in their channel or
 * user names, and effects on the server side are polled for, not assumed immediate.
 */
#include "db/redis/driver/subscription.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using db::driver::DbError;
using namespace std::chrono_literals;

class RedisSubscriptions : public ::testing::TestWithParam<Product> {};

TEST_P(RedisSubscriptions, ChannelAndPatternMessagesArriveInOrder) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto c = standalone_endpoint(s);
    auto driver = RedisDriver::connect(c);
    ASSERT_TRUE(driver) << driver.error().display();
    EXPECT_EQ(message((*driver)->subscribe({}, {}).error()),
              "Specify at least one channel or pattern");

    auto subscription = (*driver)->subscribe({"velmo-sub:a"}, {"velmo-pat:*"});
    ASSERT_TRUE(subscription) << subscription.error().display();
    // The result has two layers: the outer one fails when the subscription breaks, the inner one
    // is empty when the time runs out. A quiet wait is therefore a success without a message.
    auto idle = (*subscription)->next_message(50ms);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->has_value());
    // The explicit length 4 keeps the trailing zero byte, which a plain literal would lose. The
    // reply counts receivers: 1 here, since the name matches the channel but not the pattern.
    EXPECT_EQ((*driver)->publish("velmo-sub:a", std::string("one\0", 4)).value_or(0), 1);
    EXPECT_EQ((*driver)->publish("velmo-pat:x", "two").value_or(0), 1);
    auto first = (*subscription)->next_message(2s);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ((*first)->channel, "velmo-sub:a");
    EXPECT_EQ((*first)->payload, std::string("one\0", 4));
    EXPECT_FALSE((*first)->pattern);
    auto second = (*subscription)->next_message(2s);
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ((*second)->pattern, "velmo-pat:*");
    EXPECT_EQ((*second)->channel, "velmo-pat:x");
    // A channel name that is not UTF-8 reads as "?"; its message stays whole.
    EXPECT_EQ((*driver)->publish("velmo-pat:\xff", "three").value_or(0), 1);
    auto third = (*subscription)->next_message(2s);
    ASSERT_TRUE(third && third->has_value());
    EXPECT_EQ((*third)->channel, "?");
    EXPECT_EQ((*third)->payload, "three");
    EXPECT_EQ((*third)->pattern, "velmo-pat:*");
    // The server lists only channels with direct subscribers here, so the pattern subscription
    // adds no entry.
    EXPECT_EQ((*driver)->pubsub_channels("velmo-sub:*").value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"velmo-sub:a"}));

    // Releasing the subscription closes its connection on the server.
    subscription->reset();
    bool gone = false;
    // The server notices the closed connection in its own time, so this polls up to 50 times at 20
    // ms, about a second.
    for (int i = 0; i < 50 && !gone; ++i) {
        std::this_thread::sleep_for(20ms);
        // A failed query falls back to a non-empty list, so an error cannot pass for a vanished
        // channel.
        gone = (*driver)
                   ->pubsub_channels("velmo-sub:*")
                   .value_or(std::vector<std::string>{"x"})
                   .empty();
    }
    EXPECT_TRUE(gone);
}

// A flood is taken in batches of at most the holder's limit; a holder that falls behind loses
// only the oldest messages, and every one of them is counted.
TEST_P(RedisSubscriptions, AFloodIsTakenInBoundedBatchesAndNothingGoesUncounted) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto driver = RedisDriver::connect(standalone_endpoint(s));
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string channel = "velmo-flood:" + std::to_string(::getpid());
    auto subscription = (*driver)->subscribe({channel}, {});
    ASSERT_TRUE(subscription) << subscription.error().display();
    const auto idle = (*subscription)->next_batch(30ms, 10ms, 100);
    EXPECT_TRUE(idle.messages.empty());
    EXPECT_FALSE(idle.ended);

    // Payloads run from 0 to 11999; with nothing dropped, that is 120 full batches of 100.
    constexpr int kCount = 12000;
    const auto before = std::chrono::system_clock::now();
    std::vector<CommandWords> publishes;
    for (int i = 0; i < kCount; ++i) publishes.push_back({"PUBLISH", channel, std::to_string(i)});
    ASSERT_TRUE((*driver)->run_pipeline(0, publishes));

    std::uint64_t kept = 0;
    std::uint64_t dropped = 0;
    // Starts below the first payload, so that message 0 passes the strict comparison.
    int last = -1;
    auto last_stamp = before;
    std::size_t largest = 0;
    // Only the oldest messages may be lost, so the newest, 11999, must still arrive and marks the
    // end. The step cap stops the loop if it never does.
    for (int step = 0; step < 5000 && last != kCount - 1; ++step) {
        const auto step_start = std::chrono::system_clock::now();
        auto batch = (*subscription)->next_batch(2s, 50ms, 100);
        ASSERT_FALSE(batch.ended) << batch.ended->display();
        largest = std::max(largest, batch.messages.size());
        // Summing works only if each batch reports its own losses. With 2000 dropped before the
        // first batch and 10000 kept, the sum is 12000; a running total would count the 2000 again
        // in every batch.
        dropped += batch.dropped;
        kept += batch.messages.size();
        for (const auto& message : batch.messages) {
            const int n = std::stoi(message.payload);
            // Greater, not exactly one more, because dropped messages leave gaps in the numbers.
            EXPECT_GT(n, last) << "messages keep their order";
            last = n;
            EXPECT_GE(message.taken_at, last_stamp) << "stamped as they are taken";
            // A message may have been waiting since before this step began, so a stamp set on
            // arrival could be earlier than step_start.
            EXPECT_GE(message.taken_at, step_start) << "stamped when taken, not when read";
            last_stamp = message.taken_at;
        }
    }
    EXPECT_EQ(last, kCount - 1);
    EXPECT_EQ(largest, 100u) << "a flood fills every step up to the limit, and no step goes past";
    EXPECT_EQ(kept + dropped, static_cast<std::uint64_t>(kCount));
    EXPECT_LE(last_stamp, std::chrono::system_clock::now());
}

// A close from another thread ends the holder's wait at once, whether it waits for a first
// message or is taking a flood, and the server soon counts no subscriber.
TEST_P(RedisSubscriptions, ACloseEndsAWaitAtOnceEvenUnderAFlood) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto driver = RedisDriver::connect(standalone_endpoint(s));
    ASSERT_TRUE(driver) << driver.error().display();
    // The flood gets a driver of its own; once the flooding thread starts, nothing else uses this
    // one until the join.
    auto publisher = RedisDriver::connect(standalone_endpoint(s));
    ASSERT_TRUE(publisher) << publisher.error().display();
    for (const bool flood : {false, true}) {
        const std::string channel =
            "velmo-close:" + std::to_string(::getpid()) + (flood ? ":flood" : ":idle");
        auto subscription = (*driver)->subscribe({channel}, {});
        ASSERT_TRUE(subscription) << subscription.error().display();
        std::atomic<bool> stop{false};
        std::thread flooding;
        if (flood) {
            std::vector<CommandWords> publishes(1000, CommandWords{"PUBLISH", channel, "m"});
            // One round goes out before the holder starts, so the flood case does not depend on
            // how soon the thread gets going.
            ASSERT_TRUE((*publisher)->run_pipeline(0, publishes));
            // The list is copied because it goes out of scope with this block while the thread
            // still runs. What is captured by reference outlives the join below.
            flooding = std::thread([&, publishes] {
                while (!stop && (*publisher)->run_pipeline(0, publishes)) {
                }
            });
        }
        // Left alone, either wait would last a minute.
        const auto start = std::chrono::steady_clock::now();
        PubSubBatch batch;
        // With SIZE_MAX as the limit, a flood cannot fill the batch and end the call early. The
        // close may land before or during the wait; both orders must give an ended batch.
        std::thread holder([&] { batch = (*subscription)->next_batch(60s, 60s, SIZE_MAX); });
        (*subscription)->close();
        holder.join();
        const auto waited = std::chrono::steady_clock::now() - start;
        // The flood is stopped and joined before the next ASSERT, which may return from the test:
        // destroying a thread that is still joinable terminates the process.
        stop = true;
        if (flooding.joinable()) flooding.join();
        EXPECT_LT(waited, 30s) << (flood ? "flood" : "idle");
        ASSERT_TRUE(batch.ended) << (flood ? "flood" : "idle");
        EXPECT_EQ(message(*batch.ended), "Subscription closed");
        EXPECT_TRUE((*subscription)->next_batch(60s, 60s, 100).ended) << "and stays closed";
        bool gone = false;
        for (int i = 0; i < 250 && !gone; ++i) {
            std::this_thread::sleep_for(20ms);
            // Zero receivers means the server has let go of the subscriber. A failed publish
            // yields -1 and so does not count as gone. The loop allows about 5 seconds, 250 times
            // 20 ms.
            gone = (*driver)->publish(channel, "late").value_or(-1) == 0;
        }
        EXPECT_TRUE(gone) << (flood ? "flood" : "idle");
        subscription->reset();
    }
}

TEST_P(RedisSubscriptions, ChannelsWithoutRightsAreRefused) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto c = standalone_endpoint(s);
    auto admin = RedisDriver::connect(c);
    ASSERT_TRUE(admin);
    const std::string user = "velmo-nochan-" + std::to_string(::getpid());
    // The user may run every command on every key but has no channels, so the refusal can only
    // concern channel rights.
    ASSERT_TRUE((*admin)->acl_set_user(user, true, {"on", ">pw", "~*", "+@all", "resetchannels"}));
    c.user = user;
    c.password = "pw";
    auto limited = RedisDriver::connect(c);
    ASSERT_TRUE(limited) << limited.error().display();
    // The refusal has to come from subscribe itself, not from a later read.
    auto refused = (*limited)->subscribe({"velmo-closed"}, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(message(refused.error()).find("NOPERM"), std::string::npos)
        << message(refused.error());
    ASSERT_TRUE((*admin)->acl_delete_user(user));
}

// A subscriber cut off by the server reports the break once, in one connection-lost error,
// and is finished afterwards.
TEST_P(RedisSubscriptions, AKilledSubscriberFailsOnceThenStaysDisconnected) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto driver = RedisDriver::connect(standalone_endpoint(s));
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string channel = "velmo-killed-" + std::to_string(::getpid());
    // This subscription's connection: the one subscriber that came with it. Tests running beside
    // this one subscribe on the same server, and a kill of theirs would end the wrong one.
    const auto subscribers = [&] {
        // The set keeps the ids sorted, which set_difference below requires of both inputs.
        std::set<std::uint64_t> ids;
        if (auto clients = (*driver)->client_list())
            for (const auto& client : *clients)
                if (client.cmd == "subscribe") ids.insert(client.id);
        return ids;
    };
    KvResult<std::unique_ptr<Subscription>> subscription =
        std::unexpected(DbError::query("not subscribed"));
    std::uint64_t subscriber = 0;
    // If the ids were {7} before and {7, 12} after, 12 is ours. If a neighbour added 13 as well,
    // two ids are new and the attempt is repeated. The earlier subscription is still open when the
    // next `before` is taken, so it is not mistaken for a new one.
    for (int attempt = 0; attempt < 20 && subscriber == 0; ++attempt) {
        const auto before = subscribers();
        subscription = (*driver)->subscribe({channel}, {});
        ASSERT_TRUE(subscription) << subscription.error().display();
        std::vector<std::uint64_t> added;
        std::ranges::set_difference(subscribers(), before, std::back_inserter(added));
        if (added.size() == 1) subscriber = added.front();
    }
    ASSERT_NE(subscriber, 0U);
    ASSERT_TRUE((*driver)->client_kill(subscriber));

    auto broken = (*subscription)->next_message(5s);
    ASSERT_FALSE(broken);
    ASSERT_TRUE(broken.error().is_session_lost()) << broken.error().display();
    const auto text = broken.error().display();
    // An error with an empty message displays just the prefix. Searching again from behind it
    // finds a second copy, as would appear if one lost-session error were wrapped in another.
    const std::string prefix = DbError::session_lost("").display();
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_EQ(text.find(prefix, prefix.size()), std::string::npos) << text;
    // The first error carries its own text; the fixed "Subscription disconnected" is for calls
    // after the break has been reported.
    EXPECT_NE(message(broken.error()), "Subscription disconnected");
    auto after = (*subscription)->next_message(50ms);
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().is_session_lost());
    EXPECT_EQ(message(after.error()), "Subscription disconnected");
}

// Runs every test above once per product, with product_name supplying the suffix, as in
// Servers/RedisSubscriptions.ChannelsWithoutRightsAreRefused/Valkey.
INSTANTIATE_TEST_SUITE_P(Servers, RedisSubscriptions,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
