// A SQL read's preparation and statement on one worker: the call ends on that worker when the
// work ends in time, and from elsewhere at the limit or on cancellation, while the preparation
// runs on; a statement it gives afterwards is never started and the connection stays free.

#include "mcp/server/prepared_run.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velmo::mcp::server {
namespace {

using namespace std::chrono_literals;

// A preparation held until released, that then gives a statement whose session may not open.
struct HeldPreparation {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<bool>> session_opened = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> returned;

    PrepareStatement prepare() {
        return [this, released = released,
                opened =
                    session_opened]() -> std::expected<std::optional<StatementJob>, ToolError> {
            released.wait();
            StatementJob job;
            job.connection_id = "c";
            job.statement = "SELECT 1";
            job.open_session = [opened](const std::optional<std::string>&)
                -> std::expected<std::unique_ptr<db::driver::QuerySession>, db::driver::DbError> {
                opened->store(true);
                return std::unexpected(db::driver::DbError::cancelled());
            };
            returned.set_value();
            return job;
        };
    }
};

struct Answer {
    std::promise<PreparedRun> given;
    std::future<PreparedRun> future = given.get_future();
    PreparedDone done() {
        return [this](PreparedRun run) { given.set_value(std::move(run)); };
    }
};

TEST(PreparedRun, AHeldPreparationIsAnsweredAtTheLimitOrOnCancellation) {
    struct Case {
        const char* name;
        std::chrono::seconds limit;
        bool cancel;
        std::string_view code;
        std::string_view message;
    };
    const Case cases[] = {
        {"limit", 1s, false, "TIMEOUT", "The request did not finish within 1 seconds."},
        {"cancel", 600s, true, "CANCELLED", "The request was cancelled."},
    };
    for (const auto& c : cases) {
        auto pool = std::make_shared<AiSessionPool>();
        HeldPreparation held;
        Answer answer;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        start_prepared_run(held.prepare(), c.limit, pool, cancel, answer.done());
        if (c.cancel) {
            cancel->store(true);
            wake_cancelled(cancel);
        }
        // With the ten-minute limit only the cancellation can end the call.
        ASSERT_EQ(answer.future.wait_for(60s), std::future_status::ready) << c.name;
        const auto run = answer.future.get();
        ASSERT_TRUE(run.prepare_failure) << c.name;
        EXPECT_EQ(run.prepare_failure->code, c.code) << c.name;
        EXPECT_EQ(run.prepare_failure->message, c.message) << c.name;
        EXPECT_FALSE(run.rows) << c.name;
        // The preparation ends later: its statement is not started and takes no connection.
        held.release.set_value();
        held.returned.get_future().wait();
        EXPECT_TRUE(pool->claim("c")) << c.name;
        EXPECT_FALSE(held.session_opened->load()) << c.name;
    }
}

TEST(PreparedRun, TheCallEndsOnTheWorkerAfterTheStartHasReturned) {
    auto pool = std::make_shared<AiSessionPool>();
    std::promise<void> start_returned;
    auto returned = start_returned.get_future().share();
    std::promise<std::thread::id> ended_on;
    start_prepared_run(
        [returned]() -> std::expected<std::optional<StatementJob>, ToolError> {
            returned.wait();
            return std::nullopt;
        },
        600s, pool, nullptr,
        [&ended_on](PreparedRun run) {
            EXPECT_FALSE(run.prepare_failure);
            EXPECT_FALSE(run.rows);
            ended_on.set_value(std::this_thread::get_id());
        });
    start_returned.set_value();
    auto ended = ended_on.get_future();
    ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
    EXPECT_NE(ended.get(), std::this_thread::get_id());
}

TEST(PreparedRun, AConnectionInUseAnswersBusyWithoutOpeningASession) {
    auto pool = std::make_shared<AiSessionPool>();
    ASSERT_TRUE(pool->claim("c"));
    HeldPreparation held;
    held.release.set_value();
    const auto run = run_prepared_on_connection(held.prepare(), 600s, pool, nullptr);
    ASSERT_TRUE(run.rows);
    ASSERT_FALSE(*run.rows);
    EXPECT_EQ(run.rows->error().code, "BUSY");
    EXPECT_FALSE(held.session_opened->load());
    pool->release("c");
}

}  // namespace
}  // namespace velmo::mcp::server
