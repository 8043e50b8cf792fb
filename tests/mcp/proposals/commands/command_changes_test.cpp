// A Redis or MongoDB write of run_command waits as a proposal, runs on approval and says what
// the server answered; under automatic writes an ordinary one runs at once and a dangerous one
// waits.

#include <unistd.h>

#include "../change_fixture.h"
#include "db/redis/kv_driver.h"

namespace velmo::mcp::proposals {
namespace {

using storage::AiAccess;
using storage::DbKind;
using testing::Answer;

// Gives both tests one way to send a line through the run_command tool. The tests then read the
// server directly through a driver, so the tool's answer is checked against what the server really
// holds.
class CommandChanges : public testing::ChangeFixture {
  protected:
    // With the default wait of 0, a write that needs approval comes back as "pending", and the
    // test approves it afterwards.
    Answer command(const std::string& line, std::uint64_t wait = 0) {
        Json arguments{{"connection_id", id},
                       {"command", line},
                       {"reason", "seed the cache"},
                       {"wait_seconds", wait}};
        // The argument is left out unless a test sets it: the Redis test picks database 9 this
        // way, while the MongoDB test leaves it unset and its write lands in the database named by
        // the connection.
        if (database) arguments["database"] = *database;
        return call(*handler, "run_command", arguments);
    }
    std::optional<std::string> database;
};

TEST_F(CommandChanges, RedisWritesWaitRunOnApprovalAndRunAtOnceWhenAutomatic) {
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    storage::StoredConnectionConfig r;
    r.id = "cache";
    r.kind = DbKind::Redis;
    r.host = redis.host;
    r.port = static_cast<std::uint16_t>(redis.port);
    r.ai_access = AiAccess::ProposeWrites;
    save(r, redis.password);
    database = "9";
    // The process id keeps two runs against the same server from touching each other's key.
    const auto key = "ai:change:" + std::to_string(::getpid());
    auto stored = capability::find_ai_connection(*manager, id);
    auto kv = manager->get_kv_driver(*stored);
    ASSERT_TRUE(kv);
    const auto value = [&] {
        auto replies = (*kv)->run_pipeline(9, {{"GET", key}});
        const auto* bulk = std::get_if<db::redis::RedisReply::Bulk>(&replies->front().value);
        return bulk ? bulk->bytes : std::string("<none>");
    };

    auto pending = command("SET " + key + " \"two words\"");
    ASSERT_FALSE(pending.is_error) << pending.text;
    EXPECT_EQ(pending.value["status"], "pending");
    EXPECT_EQ(pending.value["database"], "9");
    // The proposal shows the line as typed, quotes included. The value read after approval is two
    // words without quotes, so the quoted part was sent as a single argument.
    EXPECT_EQ(pending.value["statements"][0]["text"], "SET " + key + " \"two words\"");
    // The key must still be absent here: a "pending" status alone would not show that nothing was
    // sent.
    EXPECT_EQ(value(), "<none>");
    approve_and_run(pending.value["proposal_id"].get<std::uint64_t>());
    auto done = status(pending.value["proposal_id"].get<std::uint64_t>());
    EXPECT_EQ(done.value["status"], "succeeded") << done.text;
    EXPECT_EQ(done.value["statements"][0]["reply"], "OK");
    EXPECT_EQ(value(), "two words");

    set_level(AiAccess::AutoWrites);
    auto ran = command("SET " + key + " auto");
    ASSERT_FALSE(ran.is_error) << ran.text;
    EXPECT_EQ(ran.value["status"], "succeeded") << ran.text;
    // A write that ran at once leaves no proposal to decide, so the answer carries no id.
    EXPECT_FALSE(ran.value.contains("proposal_id"));
    EXPECT_EQ(value(), "auto");
    // Deleting keys is dangerous: it waits even under automatic writes.
    auto waits = command("DEL " + key + " " + key + ":other");
    EXPECT_EQ(waits.value["status"], "pending") << waits.text;
    EXPECT_EQ(value(), "auto");
    // The false argument rejects the proposal; the key must read "auto" both while it waits and
    // after the rejection.
    ASSERT_TRUE(store->decide(waits.value["proposal_id"].get<std::uint64_t>(), false, "keep it"));
    EXPECT_EQ(value(), "auto");
    // A database number holding a NUL is no number: refused, not cut to 9.
    database = std::string(
        "9\0"
        "1",
        3);
    // The literal above is in two pieces because "\01" in one piece would be read as a single
    // octal escape. The length 3 keeps all of '9', NUL and '1'; without it the string would end at
    // the NUL and be a valid "9".
    EXPECT_EQ(command("SET " + key + " cut").text,
              "INVALID_ARGUMENT: database must be a Redis database number.");
    EXPECT_EQ(value(), "auto");
    (void)(*kv)->run_pipeline(9, {{"DEL", key}});
}

TEST_F(CommandChanges, MongoWritesRunOnApprovalAndAnswerTheirCount) {
    VELMO_REQUIRE_SERVER(mongo, test_servers::mongo());
    storage::StoredConnectionConfig r;
    r.id = "docs";
    r.kind = DbKind::MongoDb;
    r.host = mongo.host;
    r.port = static_cast<std::uint16_t>(mongo.port);
    // A database of its own per process lets the test start from a count of 0 and drop the whole
    // database at the end without touching other data.
    r.database = "ai_change_" + std::to_string(::getpid());
    r.ai_access = AiAccess::ProposeWrites;
    save(r);
    auto driver = capability::open_driver(*manager, *capability::find_ai_connection(*manager, id));
    ASSERT_TRUE(driver) << driver.error().message;
    // Counts through the driver, not the tool. The number may arrive as an integer cell or as
    // text, so both become a string; a failed query gives "<failed>", which matches no expected
    // count.
    const auto count = [&] {
        auto result = (*driver)->execute(r.database, "db.items.countDocuments({})", 10);
        if (!result || !result->first_cell()) return std::string("<failed>");
        const auto* cell = result->first_cell();
        return cell->kind() == db::driver::CellKind::Int ? std::to_string(cell->as_int())
                                                         : std::string(cell->payload());
    };
    auto pending = command("db.items.insertOne({_id: 1, name: 'first'})");
    ASSERT_FALSE(pending.is_error) << pending.text;
    EXPECT_EQ(pending.value["status"], "pending") << pending.text;
    EXPECT_EQ(count(), "0");
    approve_and_run(pending.value["proposal_id"].get<std::uint64_t>());
    auto done = status(pending.value["proposal_id"].get<std::uint64_t>());
    EXPECT_EQ(done.value["status"], "succeeded") << done.text;
    EXPECT_EQ(count(), "1");

    // A rejection changes nothing and keeps the note.
    pending = command("db.items.deleteOne({_id: 1})");
    const auto rejected = pending.value["proposal_id"].get<std::uint64_t>();
    ASSERT_TRUE(store->decide(rejected, false, "still needed"));
    EXPECT_EQ(status(rejected).value["rejection_note"], "still needed");
    EXPECT_EQ(count(), "1");
    (void)(*driver)->execute(r.database, "db.dropDatabase()", 10);
}

}  // namespace
}  // namespace velmo::mcp::proposals
