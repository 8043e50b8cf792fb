// A Redis or Valkey command the server answers with an error reply did not run: the change says
// it failed, with the server's text, and the history marks it failed, whether it was approved or
// ran at once, on a single server and on a cluster. A change of several commands stops at the
// first such reply and says how many ran; a script's error leaves what it wrote.

#include <unistd.h>

#include "../change_fixture.h"
#include "db/redis/kv_driver.h"

namespace velmo::mcp::proposals {
namespace {

using storage::AiAccess;
using storage::DbKind;
using testing::Answer;
using Reply = db::redis::RedisReply;

// One server setup to run the tests against. The name serves both as the test's suffix and as its
// printed form; cluster decides how SetUp connects and whether a database number is sent.
struct Server {
    const char* name;
    DbKind kind;
    bool cluster;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Server. Without it a parameter would be printed as raw bytes.
void PrintTo(const Server& server, std::ostream* out) {
    *out << server.name;
}

// Sends commands that the server refuses and compares three accounts of the outcome: the tool's
// answer, the history entries, and the keys as read directly. finished() hides whether a command
// had to be approved, so the same expectations serve both access levels.
class RedisErrorReplies : public testing::ChangeFixture,
                          public ::testing::WithParamInterface<Server> {
  protected:
    // Both branches fill in the connection and then share the saving, the driver and the seeding.
    // The cluster branch leaves password empty and database_ at 0, the one database a Redis
    // cluster traditionally offers; a single server uses 9.
    void SetUp() override {
        storage::StoredConnectionConfig r;
        r.id = "cache";
        r.kind = GetParam().kind;
        r.ai_access = AiAccess::ProposeWrites;
        std::optional<std::string> password;
        if (GetParam().cluster) {
            VELMO_REQUIRE_SERVER(c, GetParam().kind == DbKind::Valkey
                                        ? test_servers::valkey_cluster()
                                        : test_servers::redis_cluster());
            r.host = c.host;
            // One node is enough as an entry point, since a cluster client learns the other nodes
            // from it.
            r.port = static_cast<std::uint16_t>(c.ports.front());
            r.redis.mode = storage::RedisMode::Cluster;
        } else {
            VELMO_REQUIRE_SERVER(s, GetParam().kind == DbKind::Valkey ? test_servers::valkey()
                                                                      : test_servers::redis());
            r.host = s.host;
            r.port = static_cast<std::uint16_t>(s.port);
            password = s.password;
            database_ = 9;
        }
        save(r, password);
        auto kv = manager->get_kv_driver(*capability::find_ai_connection(*manager, id));
        ASSERT_TRUE(kv) << kv.error().display();
        kv_ = *kv;
        // Hash tags put the two keys in different slots of a cluster.
        p_ = "ai:err:" + std::to_string(::getpid()) + ":";
        text_ = p_ + "{a}";
        other_ = p_ + "{b}";
        // The seeded value is text on purpose: it makes LPUSH fail on the type and INCR fail on
        // the number. other_ is left unset, so any write to it is visible.
        auto seeded = kv_->run_pipeline(database_, {{"SET", text_, "kept"}});
        ASSERT_TRUE(seeded) << seeded.error().display();
    }
    void TearDown() override {
        if (!kv_) return;
        // One DEL per key, because on a cluster a single DEL over two slots would itself be
        // refused with CROSSSLOT.
        for (const auto& key : {text_, other_}) (void)kv_->run_pipeline(database_, {{"DEL", key}});
    }

    Answer command(const std::string& line) {
        Json arguments{{"connection_id", id},
                       {"command", line},
                       {"reason", "tidy the cache"},
                       {"wait_seconds", 0}};
        if (!GetParam().cluster) arguments["database"] = std::to_string(database_);
        return call(*handler, "run_command", arguments);
    }
    // The command's outcome as the AI tool reads it: at once, or once the user approved it.
    Answer finished(const std::string& line) {
        // Under automatic writes the first answer is already final and is returned as it is. Under
        // proposed writes it is "pending", so the proposal is approved and run, and its status is
        // returned in place of the first answer.
        auto answer = command(line);
        if (answer.is_error || answer.value["status"] != "pending") return answer;
        const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
        approve_and_run(proposal);
        return status(proposal);
    }
    std::string value(const std::string& key) {
        auto replies = kv_->run_pipeline(database_, {{"GET", key}});
        if (!replies) return replies.error().display();
        const auto* bulk = std::get_if<Reply::Bulk>(&replies->front().value);
        return bulk ? bulk->bytes : std::string("<none>");
    }
    std::vector<bool> history_marks() {
        // Copies the marks out under the mutex that guards history. A caller must not hold that
        // mutex already, or this would block on itself.
        std::lock_guard lock(history_mutex);
        std::vector<bool> marks;
        marks.reserve(history.size());
        for (const auto& entry : history) marks.push_back(entry.ok);
        return marks;
    }

    storage::KvDriverHandle kv_;
    std::uint32_t database_ = 0;
    std::string p_, text_, other_;
};

TEST_P(RedisErrorReplies, AnErrorReplyIsAFailedChange) {
    struct Case {
        std::string line;
        std::string error_start;
    };
    // The second field is only the start of the expected error, so the rest of the wording may
    // differ between servers.
    std::vector<Case> cases{
        {"LPUSH " + text_ + " x", "WRONGTYPE"},
        {"SET " + text_ + " v XX NX", "ERR syntax error"},
        {"INCR " + text_, "ERR value is not an integer"},
    };
    // Needs a cluster: text_ and other_ lie in different slots there, while a single server would
    // simply run the MSET.
    if (GetParam().cluster) cases.push_back({"MSET " + text_ + " 1 " + other_ + " 2", "CROSSSLOT"});

    // No case changes a key, so both levels and all cases can share the one seeded value.
    for (const auto level : {AiAccess::ProposeWrites, AiAccess::AutoWrites}) {
        set_level(level);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line + (level == AiAccess::AutoWrites ? " (automatic)" : " (approved)"));
            {
                // Empties the history so that the marks below belong to this case alone. The inner
                // block releases the lock before the command runs and before history_marks() takes
                // it again.
                std::lock_guard lock(history_mutex);
                history.clear();
            }
            const auto answer = finished(c.line);
            EXPECT_EQ(answer.value["status"], "failed") << answer.text;
            EXPECT_EQ(answer.value["message"],
                      "0 of 1 statements were applied; statement 1 did not complete.");
            const auto& statement = answer.value["statements"][0];
            ASSERT_TRUE(statement.contains("error")) << answer.text;
            EXPECT_TRUE(statement["error"].get<std::string>().starts_with(c.error_start))
                << answer.text;
            // A refused command has the server's text under "error" and no "reply", so a reader
            // can't take the error for a result.
            EXPECT_FALSE(statement.contains("reply")) << answer.text;
            EXPECT_EQ(history_marks(), std::vector<bool>{false});
            EXPECT_EQ(value(text_), "kept");
            EXPECT_EQ(value(other_), "<none>");
        }
    }
}

// A script is not undone by its error: what it wrote before stays, and the change says so.
TEST_P(RedisErrorReplies, AScriptsErrorReplyMayHaveWritten) {
    // The key is passed as KEYS[1] rather than written into the script, which lets a cluster route
    // the call to the right node. The SET runs before the error is returned, so the status is
    // "unknown" and not "failed", and the value "x" is still there afterwards.
    const auto answer = finished(
        "EVAL \"redis.call('SET', KEYS[1], 'x') return redis.error_reply('stopped')\" 1 " + other_);
    EXPECT_EQ(answer.value["status"], "unknown") << answer.text;
    EXPECT_EQ(answer.value["message"],
              "0 of 1 statements were applied; statement 1 did not complete and may have written "
              "part of its rows (the server cannot undo them).");
    EXPECT_EQ(answer.value["statements"][0]["error"], "ERR stopped") << answer.text;
    EXPECT_EQ(history_marks(), std::vector<bool>{false});
    EXPECT_EQ(value(other_), "x");
}

TEST_P(RedisErrorReplies, ACommandsErrorReplyEndsTheChangeAndSaysHowManyRan) {
    // Builds the change directly from lists of words and hands it to run_in_transaction, without
    // the tool or a proposal, so one change can hold several commands.
    const auto request = [&](std::vector<db::redis::CommandWords> commands) {
        ChangeRequest r;
        r.change.kind = ProposalKind::Redis;
        r.change.redis = std::move(commands);
        r.connection_id = id;
        if (!GetParam().cluster) r.database = std::to_string(database_);
        return r;
    };
    // Shared by both runs below. The cancel flag stays false, so a run that ends early does so
    // because of the server's reply.
    RunContext run{"Claude", history_sink(), ChangeApproval::Approved, limits::read_limits(),
                   std::make_shared<std::atomic<bool>>(false)};

    // The first command is refused: nothing ran.
    auto first = run_in_transaction(
        *manager, request({{"LPUSH", text_, "x"}, {"SET", other_, "never"}}), run);
    EXPECT_EQ(first.status, StatusWord::Failed);
    EXPECT_EQ(first.message, "0 of 2 statements were applied; statement 1 did not complete.");
    // Two commands were requested but there is one result: a command that was never reached gets
    // no entry, neither here nor in the history.
    ASSERT_EQ(first.results.size(), 1U);
    // An absent error becomes an empty string, which fails the check without reading an empty
    // optional.
    EXPECT_TRUE(first.results[0].error.value_or("").starts_with("WRONGTYPE"));
    EXPECT_EQ(value(other_), "<none>");
    EXPECT_EQ(history_marks(), (std::vector<bool>{false}));

    // A later one: what came before it stays, what follows it never runs.
    {
        std::lock_guard lock(history_mutex);
        history.clear();
    }
    auto later = run_in_transaction(
        *manager, request({{"SET", text_, "changed"}, {"INCR", text_}, {"SET", other_, "never"}}),
        run);
    // "Unknown" where the first run was "Failed": the first SET had already taken effect and isn't
    // rolled back. INCR then fails on "changed", so there are two results for three commands and
    // the history reads true, false.
    EXPECT_EQ(later.status, StatusWord::Unknown);
    EXPECT_EQ(later.message,
              "1 of 3 statements were applied; statement 2 did not complete and the rest did not "
              "run.");
    ASSERT_EQ(later.results.size(), 2U);
    EXPECT_FALSE(later.results[0].error);
    EXPECT_TRUE(later.results[1].error.value_or("").starts_with("ERR value is not an integer"));
    EXPECT_EQ(value(text_), "changed");
    EXPECT_EQ(value(other_), "<none>");
    EXPECT_EQ(history_marks(), (std::vector<bool>{true, false}));
}

// Four setups, so each test also runs where keys are spread over slots and no database number is
// sent.
INSTANTIATE_TEST_SUITE_P(Servers, RedisErrorReplies,
                         ::testing::Values(Server{"Redis", DbKind::Redis, false},
                                           Server{"Valkey", DbKind::Valkey, false},
                                           Server{"RedisCluster", DbKind::Redis, true},
                                           Server{"ValkeyCluster", DbKind::Valkey, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmo::mcp::proposals
