// Under automatic writes on Redis and Valkey, a write that deletes more than one key, replaces or
// fills a destination, renames, restores, flushes, runs a script or is filed by the server under
// "@dangerous" waits for approval and changes nothing on the server; any other write runs at once.

#include <unistd.h>

#include "../change_fixture.h"
#include "db/redis/kv_driver.h"

namespace velmo::mcp::proposals {
namespace {

using storage::AiAccess;
using storage::DbKind;
using testing::Answer;
using Reply = db::redis::RedisReply;

// Used as a number for direct reads and as text in the tool's argument. Both must name the same
// database, or state() would watch keys the commands never touch.
constexpr std::uint32_t kDatabase = 9;

// Runs the same lines against Redis and Valkey. SetUp seeds one key of each kind, command() sends
// a line through the tool, and state() reads the keys back past the tool, so a write that slipped
// through shows up as a changed string.
class RedisAutomatic : public testing::ChangeFixture, public ::testing::WithParamInterface<DbKind> {
  protected:
    // The order matters: the connection is saved before a driver is asked for it, and p_ is set
    // before seed(), which builds its key names from it.
    void SetUp() override {
        auto server = GetParam() == DbKind::Valkey ? test_servers::valkey() : test_servers::redis();
        VELMO_REQUIRE_SERVER(s, server);
        storage::StoredConnectionConfig r;
        r.id = "cache";
        r.kind = GetParam();
        r.host = s.host;
        r.port = static_cast<std::uint16_t>(s.port);
        r.ai_access = AiAccess::AutoWrites;
        save(r, s.password);
        auto kv = manager->get_kv_driver(*capability::find_ai_connection(*manager, id));
        ASSERT_TRUE(kv) << kv.error().display();
        kv_ = *kv;
        p_ = "ai:auto:" + std::to_string(::getpid()) + ":";
        seed();
    }
    void TearDown() override {
        // SetUp can end before kv_ is set, and TearDown still runs then, so the handle is tested
        // first.
        if (kv_) (void)kv_->run_pipeline(kDatabase, {keys_with("DEL")});
    }

    // Puts the keys of this fixture behind one command name. Both the seeding and the cleanup use
    // it, so a key added to the test belongs in this list too; otherwise it outlives the test.
    // "new" is listed although seed() doesn't create it, because a later write does.
    db::redis::CommandWords keys_with(std::string name) {
        db::redis::CommandWords words{std::move(name)};
        for (const char* k : {"l", "s", "z", "x", "g", "h", "victim", "other", "new"})
            words.push_back(p_ + k);
        return words;
    }
    // Starts with a DEL so that leftovers can't add to the counts. List values and sorted set
    // scores both run from 0 to 9, which lets the test work out exactly what a trim or a score
    // range leaves.
    void seed() {
        db::redis::CommandWords list{"RPUSH", p_ + "l"}, set{"SADD", p_ + "s"},
            zset{"ZADD", p_ + "z"};
        for (int i = 0; i < 10; ++i) {
            list.push_back(std::to_string(i));
            set.push_back("m" + std::to_string(i));
            // ZADD takes the score before its member, so the number goes in first.
            zset.push_back(std::to_string(i));
            zset.push_back("m" + std::to_string(i));
        }
        std::vector<db::redis::CommandWords> seeding{
            keys_with("DEL"),
            list,
            set,
            zset,
            {"GEOADD", p_ + "g", "13.361389", "38.115556", "Palermo", "15.087269", "37.502669",
             "Catania"},
            {"HSET", p_ + "h", "a", "1", "b", "2", "c", "3"},
            {"SET", p_ + "victim", "precious"},
            {"SET", p_ + "other", "kept"}};
        for (int i = 0; i < 5; ++i)
            seeding.push_back({"XADD", p_ + "x", "*", "n", std::to_string(i)});
        // A pipeline that succeeds only means that replies arrived. A refused command is an error
        // inside its own reply, so the replies are checked one by one as well.
        auto seeded = kv_->run_pipeline(kDatabase, seeding);
        ASSERT_TRUE(seeded) << seeded.error().display();
        for (const auto& reply : *seeded)
            ASSERT_FALSE(std::holds_alternative<Reply::Error>(reply.value));
    }
    // What the server holds, in one line: the sizes of every key and the victim's value.
    std::string state() {
        // The order of these commands is the order of the numbers in the expected strings. The geo
        // key is counted with ZCARD because the server stores it as a sorted set.
        auto replies = kv_->run_pipeline(kDatabase, {{"LLEN", p_ + "l"},
                                                     {"SCARD", p_ + "s"},
                                                     {"ZCARD", p_ + "z"},
                                                     {"XLEN", p_ + "x"},
                                                     {"ZCARD", p_ + "g"},
                                                     {"HLEN", p_ + "h"},
                                                     {"GET", p_ + "victim"},
                                                     {"GET", p_ + "other"},
                                                     {"EXISTS", p_ + "new"}});
        // The error's text becomes the state, so a lost connection fails the comparison and shows
        // why.
        if (!replies) return replies.error().display();
        std::string out;
        for (const auto& reply : *replies) {
            // Lengths and EXISTS come back as integers, the two GETs as bulk strings. Anything
            // else becomes "?": a deleted victim answers nil, and one overwritten by a list or set
            // answers an error, so either changes the line.
            if (const auto* n = std::get_if<Reply::Integer>(&reply.value))
                out += std::to_string(n->value);
            else if (const auto* b = std::get_if<Reply::Bulk>(&reply.value))
                out += b->bytes;
            else
                out += "?";
            out += ' ';
        }
        return out;
    }
    Answer command(const std::string& line) {
        return call(*handler, "run_command",
                    Json{{"connection_id", id},
                         {"command", line},
                         {"database", std::to_string(kDatabase)},
                         {"reason", "tidy the cache"},
                         {"wait_seconds", 0}});
    }

    storage::KvDriverHandle kv_;
    std::string p_;
};

TEST_P(RedisAutomatic, DestroyingWritesWaitAndChangeNothing) {
    // In the order state() asks: list, set and sorted set hold 10 each, the stream 5, the geo key
    // 2 and the hash 3 fields; then come the victim, the other value, and 0 because "new" doesn't
    // exist. The trailing space comes from state() and must stay.
    const std::string seeded = "10 10 10 5 2 3 precious kept 0 ";
    ASSERT_EQ(state(), seeded);
    const std::string victim = p_ + "victim";
    // Waiting depends on the command, not on whether it would do harm this time: the EVAL_RO
    // script writes nothing and still waits. Most lines aim at "victim", whose value is part of
    // state().
    const std::vector<std::string> lines = {
        "GEOSEARCHSTORE " + victim + " " + p_ + "g FROMMEMBER Palermo BYRADIUS 300 km",
        "SORT " + p_ + "l STORE " + victim,
        "SUNIONSTORE " + victim + " " + p_ + "s",
        "SINTERSTORE " + victim + " " + p_ + "s",
        "SDIFFSTORE " + victim + " " + p_ + "s",
        "ZUNIONSTORE " + victim + " 1 " + p_ + "z",
        "ZINTERSTORE " + victim + " 1 " + p_ + "z",
        "ZDIFFSTORE " + victim + " 1 " + p_ + "z",
        "ZRANGESTORE " + victim + " " + p_ + "z 0 -1",
        "BITOP NOT " + victim + " " + p_ + "other",
        "COPY " + p_ + "other " + victim + " REPLACE",
        "RENAME " + p_ + "other " + victim,
        "RESTORE " + victim + " 0 payload REPLACE",
        "DEL " + victim + " " + p_ + "other",
        "UNLINK " + victim + " " + p_ + "other",
        // Filed under "@dangerous" by the server itself.
        "SWAPDB 9 8",
        "FLUSHDB",
        "EVAL \"return redis.call('DEL', KEYS[1])\" 1 " + victim,
        "EVAL_RO \"return 1\" 0",
        // A radius query that stores overwrites the key it stores into, as GEOSEARCHSTORE does.
        "GEORADIUS " + p_ + "g 15 37 200 km STORE " + victim,
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        const auto answer = command(line);
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        // Compared after each line rather than once at the end, so a write that got through is
        // reported under the trace of the line that did it.
        EXPECT_EQ(state(), seeded);
        // Rejects the proposal before the next line is sent, so none of them stays open or runs
        // later.
        if (answer.value.contains("proposal_id"))
            (void)store->decide(answer.value["proposal_id"].get<std::uint64_t>(), false, "no");
    }

    // Every other write runs at once, trims, ranges, counts and moves within the keys it names too.
    for (const std::string& line :
         {"SET " + p_ + "new fresh", "LTRIM " + p_ + "l 0 4", "LPOP " + p_ + "l 2",
          "LREM " + p_ + "l 0 3", "ZREMRANGEBYSCORE " + p_ + "z -inf 4", "ZPOPMIN " + p_ + "z 2",
          "HDEL " + p_ + "h a b", "SPOP " + p_ + "s 3", "XTRIM " + p_ + "x MAXLEN 2",
          "RENAMENX " + p_ + "other " + p_ + "new", "DEL " + p_ + "new"}) {
        SCOPED_TRACE(line);
        // The lines build on each other. The list goes from 0-9 to 0-4, then 2-4, then loses 3.
        // The sorted set loses scores 0-4, then 5 and 6. The set drops from 10 to 7, the hash from
        // 3 to 1, the stream from 5 to 2. RENAMENX finds "new" already there from the first SET,
        // so it succeeds without moving "other"; the last DEL names a single key, so it runs at
        // once and brings EXISTS back to 0.
        const auto answer = command(line);
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["status"], "succeeded") << answer.text;
    }
    // The list keeps 2 and 4, the sorted set 7 to 9; the victim is as it was.
    EXPECT_EQ(state(), "2 7 3 2 2 1 precious kept 0 ");
}

INSTANTIATE_TEST_SUITE_P(Products, RedisAutomatic, ::testing::Values(DbKind::Redis, DbKind::Valkey),
                         [](const auto& info) {
                             // GoogleTest puts this into the test's name, so it must be unique and
                             // made of letters and digits.
                             return info.param == DbKind::Valkey ? "Valkey" : "Redis";
                         });

}  // namespace
}  // namespace velmo::mcp::proposals
