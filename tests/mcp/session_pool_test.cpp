// The idle sweep of a client's AI sessions: a session unused for a minute or more is closed, a
// younger one is kept, and a slot whose statement still runs is skipped rather than waited for.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "mcp/server/statement_runner.h"

namespace velmo::mcp::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A session that answers every statement with an empty result.
class StubSession : public db::driver::QuerySession {
  public:
    std::expected<db::driver::QueryResult, db::driver::DbError> execute(
        const std::string&, const db::driver::RunOptions&) override {
        return db::driver::QueryResult{};
    }
    std::expected<db::driver::QueryResult, db::driver::DbError> execute_with_params(
        const std::string&, const std::vector<db::driver::CellValue>&,
        const db::driver::RunOptions&) override {
        return db::driver::QueryResult{};
    }
    std::shared_ptr<db::driver::CancelHandle> cancel_handle() override { return nullptr; }
};

class CountedSession final : public StubSession {
  public:
    explicit CountedSession(int* open) : open_(open) { ++*open_; }
    ~CountedSession() override { --*open_; }

  private:
    int* open_;
};

// Tells which thread closed it.
class ClosedSession final : public StubSession {
  public:
    explicit ClosedSession(std::promise<std::thread::id>* closed) : closed_(closed) {}
    ~ClosedSession() override { closed_->set_value(std::this_thread::get_id()); }

  private:
    std::promise<std::thread::id>* closed_;
};

TEST(AiSessionPool, TheIdleSweepClosesSessionsUnusedForAMinute) {
    int open = 0;
    AiSessionPool pool;
    const auto now = Clock::now();
    struct Case {
        const char* id;
        Clock::duration unused;
        bool kept;
    };
    const Case cases[] = {{"old", 61s, false}, {"exact", 60s, false}, {"young", 59s, true}};
    for (const auto& c : cases) {
        auto slot = pool.slot(c.id);
        slot->session = std::make_unique<CountedSession>(&open);
        slot->last_use = now - c.unused;
    }
    (void)pool.take_idle(60s);
    for (const auto& c : cases) EXPECT_EQ(pool.slot(c.id)->session != nullptr, c.kept) << c.id;
    EXPECT_EQ(open, 1);
    pool.close_all();
    EXPECT_EQ(open, 0);
}

TEST(AiSessionPool, AChosenDefaultDatabaseGoesWithTheKeptSession) {
    int open = 0;
    AiSessionPool pool;
    pool.keep_default("pg", std::nullopt, "public");
    pool.keep_default("my", "shop", std::nullopt);
    EXPECT_EQ(pool.known_default("pg", std::nullopt),
              std::optional<std::optional<std::string>>("public"));
    EXPECT_EQ(pool.known_default("my", "shop"),
              std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
    // The user changed the connection's configured database: choose again.
    EXPECT_FALSE(pool.known_default("my", "other"));
    EXPECT_FALSE(pool.known_default("lite", std::nullopt));
    auto slot = pool.slot("pg");
    slot->session = std::make_unique<CountedSession>(&open);
    slot->last_use = Clock::now() - 2min;
    (void)pool.take_idle(60s);
    EXPECT_FALSE(pool.known_default("pg", std::nullopt));
}

TEST(AiSessionPool, TheSweepSkipsASlotInUse) {
    int open = 0;
    AiSessionPool pool;
    auto slot = pool.slot("busy");
    slot->session = std::make_unique<CountedSession>(&open);
    slot->last_use = Clock::now() - 10min;
    {
        std::lock_guard running(slot->mutex);
        std::thread sweep([&] { (void)pool.take_idle(60s); });
        sweep.join();
        EXPECT_TRUE(slot->session);
    }
    (void)pool.take_idle(60s);
    EXPECT_FALSE(slot->session);
    EXPECT_EQ(open, 0);
}

// A close may wait on the network: the sweep only takes the session out of its free slot and a
// worker closes it.
TEST(AiSessionPool, AnIdleSessionIsClosedOnAWorkerOutsideItsSlot) {
    std::promise<std::thread::id> closed;
    AiSessionPool pool;
    auto slot = pool.slot("slow");
    slot->session = std::make_unique<ClosedSession>(&closed);
    slot->last_use = Clock::now() - 2min;
    auto taken = pool.take_idle(60s);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_FALSE(slot->session);
    close_sessions_in_background(std::move(taken));
    EXPECT_NE(closed.get_future().get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace velmo::mcp::server
