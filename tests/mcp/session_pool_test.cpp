// The idle sweep of a client's AI sessions: a session unused for a minute or more is closed, a
// younger one is kept, and a slot whose statement still runs is skipped rather than waited for.
// The sessions a gone client leaves on the shelf serve the next client only where they were
// opened for the same database under the same settings.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "mcp/server/session_shelf.h"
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
    pool.keep_default("pg", std::nullopt, 1, "public");
    pool.keep_default("my", "shop", 1, std::nullopt);
    EXPECT_EQ(pool.known_default("pg", std::nullopt, 1),
              std::optional<std::optional<std::string>>("public"));
    EXPECT_EQ(pool.known_default("my", "shop", 1),
              std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
    // The user changed the connection's configured database: choose again.
    EXPECT_FALSE(pool.known_default("my", "other", 1));
    EXPECT_FALSE(pool.known_default("lite", std::nullopt, 1));
    // The user switched its database, whose schemas may be others: choose again.
    EXPECT_FALSE(pool.known_default("pg", std::nullopt, 2));
    auto slot = pool.slot("pg");
    slot->session = std::make_unique<CountedSession>(&open);
    slot->last_use = Clock::now() - 2min;
    (void)pool.take_idle(60s);
    EXPECT_FALSE(pool.known_default("pg", std::nullopt, 1));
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

// Answers its first statement as a lost connection.
class LostSession final : public StubSession {
  public:
    std::expected<db::driver::QueryResult, db::driver::DbError> execute(
        const std::string&, const db::driver::RunOptions&) override {
        return std::unexpected(db::driver::DbError::session_lost("gone"));
    }
};

// As CountedSession, on a count it shares: a session a pool hands back as stale is closed on a
// worker, which may run after the test's own frame is gone.
class SharedCountedSession final : public StubSession {
  public:
    explicit SharedCountedSession(std::shared_ptr<std::atomic<int>> open) : open_(std::move(open)) {
        ++*open_;
    }
    ~SharedCountedSession() override { --*open_; }

  private:
    std::shared_ptr<std::atomic<int>> open_;
};

// A statement on `slot` as a read tool runs it: vouched for (PostgreSQL's reads) or not.
struct Opener {
    int opened = 0;
    std::shared_ptr<std::atomic<int>> open = std::make_shared<std::atomic<int>>(0);
    StatementJob job(std::optional<std::string> database, std::uint64_t settings,
                     bool vouched = true) {
        StatementJob job;
        job.connection_id = "pg";
        job.statement = "SELECT 1";
        job.database = std::move(database);
        job.settings = settings;
        job.open_session = [this](const std::optional<std::string>&)
            -> std::expected<std::unique_ptr<db::driver::QuerySession>, db::driver::DbError> {
            ++opened;
            return std::make_unique<SharedCountedSession>(open);
        };
        if (vouched)
            job.vouch = StatementVouch{
                {"check", std::make_shared<const std::string>("SELECT 1"), {}}, ToolError{}};
        return job;
    }
};

RunOutcome run(AiSessionPool& pool, const StatementJob& job) {
    const std::atomic<bool> gave_up{false};
    detail::CancelSlot cancel;
    return detail::run_statement_on_slot(job, *pool.slot(job.connection_id), gave_up, cancel);
}

TEST(SessionShelf, AGoneClientsSessionServesTheNextOnlyForTheSameDatabaseAndSettings) {
    struct Case {
        const char* name;
        std::optional<std::string> database;
        std::uint64_t settings;
        bool vouched;
        bool taken;
    };
    const Case cases[] = {
        {"the same", "shop", 1, true, true},
        {"another database", "other", 1, true, false},
        {"the default database", std::nullopt, 1, true, false},
        {"edited connection", "shop", 2, true, false},
        // Only a session whose reads each end in a rollback of every setting passes on.
        {"not vouched for", "shop", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shelf = std::make_shared<SessionShelf>();
        Opener opener;
        {
            AiSessionPool first(shelf);
            ASSERT_TRUE(run(first, opener.job("shop", 1, c.vouched)));
            first.close_all();
        }
        EXPECT_EQ(*opener.open, c.vouched ? 1 : 0);
        AiSessionPool next(shelf);
        ASSERT_TRUE(run(next, opener.job(c.database, c.settings)));
        EXPECT_EQ(opener.opened, c.taken ? 1 : 2);
        next.close_all();
        shelf->take_all().clear();
    }
}

TEST(SessionShelf, TheSweepClosesShelvedSessionsUnusedForAMinute) {
    int open = 0;
    SessionShelf shelf;
    const auto now = Clock::now();
    EXPECT_TRUE(
        shelf.put({"old", std::nullopt, 1, std::make_unique<CountedSession>(&open), now - 61s})
            .empty());
    EXPECT_TRUE(
        shelf.put({"young", std::nullopt, 1, std::make_unique<CountedSession>(&open), now - 59s})
            .empty());
    EXPECT_EQ(shelf.take_idle(60s).size(), 1u);
    EXPECT_EQ(open, 1);
    SessionShelf::Sessions stale;
    EXPECT_FALSE(shelf.take("old", std::nullopt, 1, &stale));
    EXPECT_TRUE(shelf.take("young", std::nullopt, 1, &stale));
    EXPECT_TRUE(stale.empty());
}

// The connection was edited since: what was kept under the older settings goes to be closed.
TEST(SessionShelf, ASessionOfOlderSettingsIsHandedBackToBeClosed) {
    int open = 0;
    SessionShelf shelf;
    EXPECT_TRUE(shelf.put({"pg", "shop", 1, std::make_unique<CountedSession>(&open), Clock::now()})
                    .empty());
    EXPECT_TRUE(shelf.put({"my", "shop", 1, std::make_unique<CountedSession>(&open), Clock::now()})
                    .empty());
    SessionShelf::Sessions stale;
    EXPECT_FALSE(shelf.take("pg", "shop", 2, &stale));
    EXPECT_EQ(stale.size(), 1u);
    stale.clear();
    EXPECT_EQ(open, 1);
    EXPECT_EQ(shelf.take_all().size(), 1u);
}

// A lost session is followed by a new connection, never by another one a client left, which may
// have been lost with it.
TEST(SessionShelf, ALostSessionIsFollowedByAFreshOne) {
    auto shelf = std::make_shared<SessionShelf>();
    Opener opener;
    int left = 0;
    EXPECT_TRUE(
        shelf->put({"pg", "shop", 1, std::make_unique<LostSession>(), Clock::now()}).empty());
    EXPECT_TRUE(shelf->put({"pg", "shop", 1, std::make_unique<CountedSession>(&left), Clock::now()})
                    .empty());
    AiSessionPool pool(shelf);
    ASSERT_TRUE(run(pool, opener.job("shop", 1)));
    EXPECT_EQ(opener.opened, 1);
    EXPECT_EQ(left, 1);
    pool.close_all();
    shelf->take_all().clear();
}

// Says whether it was closed.
class FlaggedSession final : public StubSession {
  public:
    explicit FlaggedSession(bool* closed) : closed_(closed) {}
    ~FlaggedSession() override { *closed_ = true; }

  private:
    bool* closed_;
};

// Each shelved session is a backend logged in: only the two most recently used of a connection
// and settings generation are kept, whatever databases (schemas) they were chosen for.
TEST(SessionShelf, KeepsTheTwoMostRecentlyUsedOfAConnectionAndSettings) {
    struct Put {
        const char* connection;
        const char* database;
        std::uint64_t settings;
        Clock::duration unused;
        bool kept;
    };
    struct Case {
        const char* name;
        std::vector<Put> puts;
    };
    const Case cases[] = {
        {"two", {{"pg", "shop", 1, 2s, true}, {"pg", "shop", 1, 1s, true}}},
        {"a third closes the least recently used",
         {{"pg", "shop", 1, 1s, true}, {"pg", "shop", 1, 3s, false}, {"pg", "shop", 1, 2s, true}}},
        {"a fourth, put as the oldest, is closed itself",
         {{"pg", "shop", 1, 1s, true},
          {"pg", "shop", 1, 2s, true},
          {"pg", "shop", 1, 4s, false},
          {"pg", "shop", 1, 3s, false}}},
        {"databases of one connection and settings count together",
         {{"pg", "shop", 1, 1s, true},
          {"pg", "public", 1, 2s, true},
          {"pg", "pg_catalog", 1, 3s, false},
          {"pg", "information_schema", 1, 4s, false}}},
        {"other settings and connections count apart",
         {{"pg", "shop", 1, 1s, true},
          {"pg", "shop", 1, 2s, true},
          {"pg", "shop", 2, 3s, true},
          {"my", "shop", 1, 3s, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionShelf shelf;
        const auto now = Clock::now();
        const auto closed = std::make_unique<bool[]>(c.puts.size());
        for (std::size_t i = 0; i < c.puts.size(); ++i) {
            const auto& put = c.puts[i];
            (void)shelf.put({put.connection, std::string(put.database), put.settings,
                             std::make_unique<FlaggedSession>(&closed[i]), now - put.unused});
        }
        for (std::size_t i = 0; i < c.puts.size(); ++i) EXPECT_EQ(!closed[i], c.puts[i].kept) << i;
        shelf.take_all().clear();
    }
}

// The connection was edited, switched, removed or its AI access changed since the session was
// opened: the shelf keeps it no longer, and the next sweep closes it however lately it was used.
TEST(SessionShelf, ASessionOfOlderSettingsThanItsConnectionsIsNotKept) {
    std::map<std::string, std::uint64_t> settings{{"pg", 1}, {"my", 1}};
    SessionShelf shelf([&](const std::string& id) { return settings[id]; });
    int open = 0;
    EXPECT_TRUE(shelf.put({"pg", "shop", 1, std::make_unique<CountedSession>(&open), Clock::now()})
                    .empty());
    EXPECT_TRUE(shelf.put({"my", "shop", 1, std::make_unique<CountedSession>(&open), Clock::now()})
                    .empty());
    settings["pg"] = 2;
    EXPECT_EQ(shelf.take_idle(60s).size(), 1u);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(
        shelf.put({"pg", "shop", 1, std::make_unique<CountedSession>(&open), Clock::now()}).size(),
        1u);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(shelf.take_all().size(), 1u);
}

// The same for a live client's kept session: its connection's AI access may have been turned off.
TEST(AiSessionPool, TheSweepClosesAKeptSessionOfOlderSettings) {
    int open = 0;
    AiSessionPool pool;
    for (const char* id : {"pg", "my"}) {
        auto slot = pool.slot(id);
        slot->session = std::make_unique<CountedSession>(&open);
        slot->settings = 1;
        slot->last_use = Clock::now();
    }
    EXPECT_EQ(
        pool.take_idle(60s,
                       [](const std::string& id) -> std::uint64_t { return id == "pg" ? 2 : 1; })
            .size(),
        1u);
    EXPECT_FALSE(pool.slot("pg")->session);
    EXPECT_TRUE(pool.slot("my")->session);
    pool.close_all();
}

// What the shelf does not keep is closed on a worker, not on the thread of the client that went.
TEST(AiSessionPool, ASessionTheShelfDoesNotKeepIsClosedOffTheLeavingThread) {
    auto shelf = std::make_shared<SessionShelf>();
    int open = 0;
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(
            shelf->put({"pg", "shop", 1, std::make_unique<CountedSession>(&open), Clock::now()})
                .empty());
    std::promise<std::thread::id> closed;
    AiSessionPool pool(shelf);
    auto slot = pool.slot("pg");
    slot->session = std::make_unique<ClosedSession>(&closed);
    slot->database = "shop";
    slot->settings = 1;
    slot->passes_on = true;
    slot->last_use = Clock::now() - 1min;
    pool.close_all();
    // Closed here, were it kept.
    EXPECT_EQ(shelf->take_all().size(), 2u);
    EXPECT_NE(closed.get_future().get(), std::this_thread::get_id());
}

// A session passes on only while every statement run on it was a vouched read or one of our
// catalogue lookups.
TEST(SessionShelf, ASessionPassesOnOnlyWhileEveryStatementOnItWasVouched) {
    struct Case {
        const char* name;
        bool vouched;
        bool catalogue_lookup;
        bool passes_on;
    };
    const Case cases[] = {
        {"a vouched read", true, false, true},
        {"a catalogue lookup", false, true, true},
        {"a statement no check vouched for", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shelf = std::make_shared<SessionShelf>();
        Opener opener;
        AiSessionPool pool(shelf);
        ASSERT_TRUE(run(pool, opener.job("shop", 1)));
        auto then = opener.job("shop", 1, c.vouched);
        then.catalogue_lookup = c.catalogue_lookup;
        ASSERT_TRUE(run(pool, then));
        pool.close_all();
        EXPECT_EQ(shelf->take_all().size(), c.passes_on ? 1u : 0u);
    }
}

}  // namespace
}  // namespace velmo::mcp::server
