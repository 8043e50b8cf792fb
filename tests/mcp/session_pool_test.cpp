// The idle sweep of a client's AI sessions: a session unused for a minute or more is closed, a
// younger one is kept, and a slot whose statement still runs is skipped rather than waited for.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "mcp/server/statement_runner.h"

namespace velmo::mcp::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class CountedSession final : public db::driver::QuerySession {
  public:
    explicit CountedSession(int* open) : open_(open) { ++*open_; }
    ~CountedSession() override { --*open_; }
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

  private:
    int* open_;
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
    pool.close_idle(60s);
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
    pool.close_idle(60s);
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
        std::thread sweep([&] { pool.close_idle(60s); });
        sweep.join();
        EXPECT_TRUE(slot->session);
    }
    pool.close_idle(60s);
    EXPECT_FALSE(slot->session);
    EXPECT_EQ(open, 0);
}

}  // namespace
}  // namespace velmo::mcp::server
