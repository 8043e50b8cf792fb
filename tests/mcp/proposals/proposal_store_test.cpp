#include "mcp/proposals/proposal_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "lib/channel.h"
#include "mcp/server/statement_runner.h"

namespace velmo::mcp::proposals {
namespace {

using namespace std::chrono_literals;

class StoreTest : public ::testing::Test {
  protected:
    StoreTest() {
        store.set_clock([this] {
            if (std::this_thread::get_id() == waiter.load()) {
                ++waiter_reads;
                if (on_waiter_read) on_waiter_read();
            }
            // Overdue, each read finds the clock a day on, so the proposal expires and goes.
            if (overdue.load()) late += 24;
            return now + std::chrono::hours(late.load());
        });
        auto [sender, receiver] = lib::make_channel<McpEvent>();
        store.set_event_sender(sender);
        events = std::make_unique<lib::Receiver<McpEvent>>(std::move(receiver));
    }

    static Proposal proposal() {
        Proposal p;
        p.change.texts = {"UPDATE t SET a = 1 WHERE id = 1"};
        p.connection_id = "c1";
        return p;
    }

    int drain_events() {
        int n = 0;
        while (events->try_receive()) ++n;
        return n;
    }

    // An hour's wait on a thread of its own. One still waiting a minute on fails the test; the
    // store's clock then runs on a day at each read, so the proposal expires and the wait ends.
    std::optional<Proposal> wait_an_hour(std::uint64_t id, const CancelSignal& cancel) {
        std::promise<std::optional<Proposal>> waited;
        auto outcome = waited.get_future();
        waiter_reads = 0;
        std::thread waiting([&] {
            waiter = std::this_thread::get_id();
            waited.set_value(store.wait_for_decision(id, 1h, cancel));
        });
        if (outcome.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the wait for proposal " << id << " went on a minute";
            overdue = true;
        }
        waiting.join();
        waiter = std::thread::id{};
        return outcome.get();
    }

    ProposalStore store;
    ProposalStore::Clock::time_point now = ProposalStore::Clock::now();
    std::unique_ptr<lib::Receiver<McpEvent>> events;
    // The thread that waits, how often it read the store's clock, and what each read does.
    std::atomic<std::thread::id> waiter{};
    std::atomic<int> waiter_reads{0};
    std::function<void()> on_waiter_read;
    std::atomic<bool> overdue{false};
    std::atomic<int> late{0};  // hours
};

TEST_F(StoreTest, IdsCountFromOneAndAreNeverReused) {
    EXPECT_EQ(store.insert(proposal()), 1u);
    ASSERT_TRUE(store.decide(1, false, std::nullopt));
    now += 1800s;
    store.sweep();
    EXPECT_FALSE(store.snapshot(1));
    EXPECT_EQ(store.insert(proposal()), 2u);
}

TEST_F(StoreTest, PendingExpiresAtSixHundredSecondsAndFinishedGoesAtEighteenHundred) {
    const auto id = store.insert(proposal());
    now += 599s;
    EXPECT_EQ(store.snapshot(id)->status.word, StatusWord::Pending);
    now += 1s;
    EXPECT_EQ(store.snapshot(id)->status.word, StatusWord::Expired);
    // An expired proposal can no longer be approved.
    auto refused = store.decide(id, true, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason(), "the proposal is already expired");
    now += 1799s;
    EXPECT_TRUE(store.snapshot(id));
    now += 1s;
    EXPECT_FALSE(store.snapshot(id));
}

TEST_F(StoreTest, ExecutingNeverExpires) {
    const auto id = store.insert(proposal());
    ASSERT_TRUE(store.decide(id, true, std::nullopt));
    now += 5000s;
    EXPECT_EQ(store.snapshot(id)->status.word, StatusWord::Executing);
    store.set_status(id, ProposalStatus::finished(
                             {StatusWord::Succeeded, "1 of 1 statements were applied.", {}}));
    EXPECT_EQ(store.snapshot(id)->status.word, StatusWord::Succeeded);
}

TEST_F(StoreTest, OnlyPendingProposalsAreDecided) {
    const auto id = store.insert(proposal());
    auto approved = store.decide(id, true, std::nullopt);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->status.word, StatusWord::Executing);
    EXPECT_EQ(store.decide(id, false, "no").error().reason(), "the proposal is already executing");
    EXPECT_EQ(store.decide(99, true, std::nullopt).error().reason(), "no proposal has this id");

    const auto second = store.insert(proposal());
    auto rejected = store.decide(second, false, "too broad");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(store.snapshot(second)->status.note, "too broad");
    EXPECT_TRUE(store.list_pending().empty());
}

TEST_F(StoreTest, ChangeNoticesFollowChangesOnly) {
    store.sweep();
    EXPECT_EQ(drain_events(), 0);
    const auto id = store.insert(proposal());
    EXPECT_EQ(drain_events(), 1);
    store.sweep();
    EXPECT_EQ(drain_events(), 0);
    now += 600s;
    store.sweep();
    EXPECT_EQ(drain_events(), 1);
    EXPECT_EQ(store.snapshot(id)->status.word, StatusWord::Expired);
    store.set_event_sender(std::nullopt);
    store.insert(proposal());  // dropped silently without a service
    EXPECT_EQ(drain_events(), 0);
}

// Ids are the process's: whoever asks by id gets the proposal, and an unknown id nothing.
TEST_F(StoreTest, AProposalIsReadBackByItsIdAlone) {
    const auto id = store.insert(proposal());
    EXPECT_EQ(store.snapshot(id)->id, id);
    EXPECT_EQ(store.wait_for_decision(id, 0ms, {})->id, id);
    EXPECT_FALSE(store.snapshot(id + 1));
    EXPECT_FALSE(store.wait_for_decision(id + 1, 0ms, {}));
    // The approval window sees every session's proposals.
    EXPECT_EQ(store.list_pending().size(), 1u);
}

TEST_F(StoreTest, WaitEndsAtTheDecisionTheTimeOrTheCancellation) {
    const auto id = store.insert(proposal());
    const auto start = std::chrono::steady_clock::now();
    auto waited = store.wait_for_decision(id, 150ms, {});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(waited->status.word, StatusWord::Pending);

    // Decided once the wait has slept and looks at the store's clock again; the waits are an
    // hour, so only the decision or the cancellation ends them.
    std::promise<void> asleep;
    std::once_flag told;
    on_waiter_read = [&] { std::call_once(told, [&] { asleep.set_value(); }); };
    std::thread decider([&] {
        asleep.get_future().wait();
        (void)store.decide(id, false, std::nullopt);
    });
    waited = wait_an_hour(id, {});
    decider.join();
    on_waiter_read = {};
    EXPECT_EQ(waited->status.word, StatusWord::Rejected);
    // Already final, or cancelled beforehand: at once. A wait that slept has read the clock
    // before it reads the proposal back.
    EXPECT_EQ(wait_an_hour(id, {})->status.word, StatusWord::Rejected);
    EXPECT_LE(waiter_reads.load(), 1) << "the wait for a decided proposal slept";

    const auto other = store.insert(proposal());
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(wait_an_hour(other, cancel)->status.word, StatusWord::Pending);
    EXPECT_LE(waiter_reads.load(), 1) << "the cancelled wait slept";
}

// On the real clock the wait sleeps until something happens: a cancellation made during the wait
// ends it at once.
TEST(StoreWait, ACancellationDuringTheWaitEndsItAtOnce) {
    // Shared with the waiting thread, which a failed test leaves behind.
    auto store = std::make_shared<ProposalStore>();
    Proposal pending;
    pending.change.texts = {"UPDATE t SET a = 1 WHERE id = 1"};
    pending.connection_id = "c1";
    const auto id = store->insert(pending);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel->store(true);
        server::wake_cancelled(cancel);
    });
    // An hour: only the cancellation ends it. One still waiting a minute on fails the test.
    auto waited = std::make_shared<std::promise<std::optional<Proposal>>>();
    auto outcome = waited->get_future();
    std::thread waiting([store, id, cancel, waited] {
        waited->set_value(store->wait_for_decision(id, 1h, cancel));
    });
    canceller.join();
    if (outcome.wait_for(60s) != std::future_status::ready) {
        waiting.detach();
        FAIL() << "the cancelled wait went on a minute";
    }
    waiting.join();
    EXPECT_EQ(outcome.get()->status.word, StatusWord::Pending);
}

TEST_F(StoreTest, StoppingTheServiceRejectsWhatIsPendingOnly) {
    const auto pending = store.insert(proposal());
    const auto running = store.insert(proposal());
    ASSERT_TRUE(store.decide(running, true, std::nullopt));
    store.reject_pending("Velmo stopped the AI service.");
    EXPECT_EQ(store.snapshot(pending)->status.word, StatusWord::Rejected);
    EXPECT_EQ(store.snapshot(pending)->status.note, "Velmo stopped the AI service.");
    EXPECT_EQ(store.snapshot(running)->status.word, StatusWord::Executing);
}

}  // namespace
}  // namespace velmo::mcp::proposals
