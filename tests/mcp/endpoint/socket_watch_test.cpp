#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "mcp/endpoint/mcp_service.h"

namespace velmo::mcp::endpoint {
namespace {

// What the watch reported, and a gate that holds the watch thread between taking a wake-up and
// acting on it (as a descheduled thread would).
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> tickets;
    int taken = 0;
    bool hold = true;

    void wait_for(auto done) {
        std::unique_lock lock(mutex);
        changed.wait(lock, done);
    }
    void update(auto change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

TEST(SocketWatch, AWakeUpLeftFromAnEarlierRunNamesThatRunAndLeavesTheLaterWatchArmed) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto talk = std::make_shared<Conversation>(pair[0], 1);
    Reports reports;
    {
        SocketWatch watch([&](const std::shared_ptr<Conversation>&, std::uint64_t ticket) {
            reports.update([&] { reports.tickets.push_back(ticket); });
        });
        watch.woken_hook = [&] {
            reports.update([&] { ++reports.taken; });
            reports.wait_for([&] { return !reports.hold; });
        };
        ASSERT_TRUE(watch.watch(talk, 1));
        ASSERT_EQ(::write(pair[1], "{", 1), 1);
        // The wake-up of run 1 is taken and held; meanwhile its run ends, the byte is read and
        // run 2 watches the socket.
        reports.wait_for([&] { return reports.taken == 1; });
        watch.unwatch(talk->fd);
        char byte = 0;
        ASSERT_EQ(::read(pair[0], &byte, 1), 1);
        ASSERT_TRUE(watch.watch(talk, 2));
        reports.update([&] { reports.hold = false; });
        reports.wait_for([&] { return reports.tickets.size() == 1; });
        EXPECT_EQ(reports.tickets.front(), 1U) << "the late wake-up was taken for run 2";

        // Run 2's own watch is still armed: its bytes wake it.
        ASSERT_EQ(::write(pair[1], "{", 1), 1);
        reports.wait_for([&] { return reports.tickets.size() == 2; });
        EXPECT_EQ(reports.tickets.back(), 2U);
        EXPECT_EQ(reports.taken, 2);
    }
    talk.reset();
    ::close(pair[0]);
    ::close(pair[1]);
}

// Runs one after another on a descriptor, none of them woken, leave the next watch armed; once
// the conversation is gone, the next one that gets the same descriptor numbers is watched on its
// own.
TEST(SocketWatch, TheNextConversationOnAGoneConversationsNumbersIsWatched) {
    Reports reports;
    std::vector<const Conversation*> woken;
    SocketWatch watch([&](const std::shared_ptr<Conversation>& talk, std::uint64_t ticket) {
        reports.update([&] {
            woken.push_back(talk.get());
            reports.tickets.push_back(ticket);
        });
    });
    int first[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
    auto earlier = std::make_shared<Conversation>(first[0], 1);
    for (std::uint64_t run = 1; run <= 3; ++run) {
        ASSERT_TRUE(watch.watch(earlier, run));
        watch.unwatch(earlier->fd);
    }
    ASSERT_TRUE(watch.watch(earlier, 4));
    ASSERT_EQ(::write(first[1], "{", 1), 1);
    reports.wait_for([&] { return reports.tickets.size() == 1; });
    EXPECT_EQ(reports.tickets.back(), 4U);
    earlier.reset();
    ::close(first[0]);
    ::close(first[1]);

    int second[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    auto later = std::make_shared<Conversation>(second[0], 2);
    EXPECT_EQ(later->fd, first[0]) << "the case wants the number used again";
    ASSERT_TRUE(watch.watch(later, 1));
    ASSERT_EQ(::write(second[1], "{", 1), 1);
    reports.wait_for([&] { return reports.tickets.size() == 2; });
    EXPECT_EQ(reports.tickets.back(), 1U);
    EXPECT_EQ(woken.back(), later.get());
    later.reset();
    ::close(second[0]);
    ::close(second[1]);
}

}  // namespace
}  // namespace velmo::mcp::endpoint
