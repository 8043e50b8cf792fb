// A cancelled Redis change says what the server holds: the commands before the stop ran, the one
// it stopped took no effect (blocked when killed) or may have run (its answer was on the way),
// and the ones after it were not sent.

#include <unistd.h>

#include <future>

#include "../change_fixture.h"
#include "db/redis/kv_driver.h"
#include "mcp/server/statement_runner.h"
#include "support/muting_relay.h"

namespace velmo::mcp::proposals {
namespace {

using storage::AiAccess;
using storage::DbKind;
using Reply = db::redis::RedisReply;

constexpr std::uint32_t kDatabase = 9;

class RedisChangeStop : public testing::ChangeFixture,
                        public ::testing::WithParamInterface<DbKind> {
  protected:
    void SetUp() override {
        auto server = GetParam() == DbKind::Valkey ? test_servers::valkey() : test_servers::redis();
        VELMO_REQUIRE_SERVER(s, server);
        relay_.emplace(static_cast<std::uint16_t>(s.port));
        storage::StoredConnectionConfig r;
        r.id = "cache";
        r.kind = GetParam();
        r.host = "127.0.0.1";
        r.port = relay_->port();
        r.ai_access = AiAccess::ProposeWrites;
        save(r, s.password);
        auto kv = manager->get_kv_driver(*capability::find_ai_connection(*manager, id));
        ASSERT_TRUE(kv) << kv.error().display();
        kv_ = *kv;
        p_ = "ai:stop:" + std::to_string(::getpid()) + ":";
    }
    void TearDown() override {
        if (kv_)
            (void)kv_->run_pipeline(kDatabase,
                                    {{"DEL", p_ + "1", p_ + "2", p_ + "3", p_ + "list"}});
    }
    std::string value(const std::string& key) {
        auto replies = kv_->run_pipeline(kDatabase, {{"GET", key}});
        if (!replies) return replies.error().display();
        const auto* bulk = std::get_if<Reply::Bulk>(&replies->front().value);
        return bulk ? bulk->bytes : std::string("<none>");
    }

    std::optional<test::MutingRelay> relay_;
    storage::KvDriverHandle kv_;
    std::string p_;
};

TEST_P(RedisChangeStop, TheOutcomeSaysWhatRanWhatMayHaveRunAndWhatWasNotSent) {
    struct Case {
        const char* name;
        db::redis::CommandWords second;
        bool answer_lost;  // the second's answer never comes back
        std::string message;
        std::string second_value;  // what the second command's key holds after
    };
    const Case cases[] = {
        {"blocked when stopped",
         {"BLPOP", p_ + "list", "0"},
         false,
         "The change was cancelled. 1 of 3 statements were applied; statement 2 was stopped "
         "before it took effect, and the rest were not sent.",
         "<none>"},
        {"its answer on the way",
         {"SET", p_ + "2", "two"},
         true,
         "The change was cancelled. 1 of 3 statements were applied; statement 2 was stopped "
         "after the server took it and may have run, and the rest were not sent.",
         "two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // Words only the change's second command sends: the fixture's own DEL and GET of the
        // keys go through the relay too, and may be seen after the watch starts.
        const auto marker = c.second[0] == "BLPOP" ? std::string("BLPOP") : c.second[2];
        if (c.answer_lost) relay_->mute_replies_when_client_sends(marker);
        relay_->watch_sent();
        ChangeRequest request;
        request.change.kind = ProposalKind::Redis;
        request.change.redis = {{"SET", p_ + "1", "one"}, c.second, {"SET", p_ + "3", "three"}};
        request.connection_id = id;
        request.database = std::to_string(kDatabase);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        RunContext run{"Claude", history_sink(), ChangeApproval::Approved, limits::read_limits(),
                       cancel};
        auto outcome = std::async(std::launch::async,
                                  [&] { return run_in_transaction(*manager, request, run); });
        ASSERT_TRUE(relay_->wait_client_sends(marker));
        cancel->store(true);
        server::wake_cancelled(cancel);
        const auto done = outcome.get();
        relay_->mute_replies_when_client_sends("");
        EXPECT_EQ(done.status, StatusWord::Unknown);
        EXPECT_EQ(done.message, c.message);
        ASSERT_EQ(done.results.size(), 2U);
        EXPECT_FALSE(done.results[0].error);
        EXPECT_EQ(value(p_ + "1"), "one");
        EXPECT_EQ(value(p_ + "2"), c.second_value);
        EXPECT_EQ(value(p_ + "3"), "<none>");
        // A BLPOP left on the server would take what is pushed now.
        ASSERT_TRUE(kv_->run_pipeline(kDatabase, {{"RPUSH", p_ + "list", "pushed"}}));
        auto left = kv_->run_pipeline(kDatabase, {{"LPOP", p_ + "list"}});
        ASSERT_TRUE(left) << left.error().display();
        EXPECT_EQ(std::get<Reply::Bulk>(left->front().value).bytes, "pushed");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisChangeStop, ::testing::Values(DbKind::Redis, DbKind::Valkey),
                         [](const auto& info) {
                             return std::string(info.param == DbKind::Valkey ? "Valkey" : "Redis");
                         });

}  // namespace
}  // namespace velmo::mcp::proposals
