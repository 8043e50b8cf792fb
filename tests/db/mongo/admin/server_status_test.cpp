// serverStatus read into the status tab's record, and the counters' rates over the time between
// two readings, against the wire-protocol peer and scripted replies.

#include "db/mongo/admin/server_status.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/mongo/support/peer.h"

namespace velmo::db::mongo::admin {
namespace {

using test::json;
using test::ScriptedServer;

// Turns serverStatus replies into a status record and works out counter rates between two samples.
// Reply parsing and rate calculation are tested as plain functions on fixed input, without a
// server. The request itself is tested against a scripted server, for its form and its error, and
// against the peer, for a usable answer. Odd input never fails the parser here: it gives defaults,
// cut-off fractions or clamped numbers.
TEST(MongoServerStatusReply, FieldsByTheNumberRuleAndOddShapesAsDefaults) {
    const auto status = server_status_from_reply(*json(R"({"host": "db1:27017", "version": "7.0.2",
        "uptime": 12345.9, "storageEngine": {"name": "wiredTiger"},
        "connections": {"current": -3, "available": {"$numberLong": "51200"}},
        "mem": {"resident": 1024, "virtual": {"$numberDouble": "1e300"}},
        "opcounters": {"insert": {"$numberLong": "5"}, "query": 2, "update": 1.9, "deprecated": {"a": 1},
                       "note": "x"}, "ok": 1})")
                                                      .get());
    EXPECT_EQ(status.host, "db1:27017");
    EXPECT_EQ(status.version, "7.0.2");
    // The fraction is dropped, not rounded: 12345.9 becomes 12345.
    EXPECT_EQ(status.uptime_secs, 12345);
    EXPECT_EQ(status.storage_engine, "wiredTiger");
    // A negative number is kept as it is and not raised to zero.
    EXPECT_EQ(status.connections_current, -3);
    EXPECT_EQ(status.connections_available, 51200);
    EXPECT_EQ(status.mem_resident_mb, 1024);
    // 1e300 does not fit in 64 bits, so it is clamped to the largest value.
    EXPECT_EQ(status.mem_virtual_mb, INT64_MAX);
    // Only numeric counters are kept, in the order of the reply: the nested document and the text
    // entry are left out, and 1.9 becomes 1.
    EXPECT_EQ(status.opcounters, (Counters{{"insert", 5}, {"query", 2}, {"update", 1}}));
    EXPECT_TRUE(status.raw_text.starts_with("{\n  host: 'db1:27017',\n")) << status.raw_text;

    const auto odd = server_status_from_reply(
        *json(R"({"uptime": "long", "storageEngine": {"name": 3}, "opcounters": "none", "mem": 5})")
             .get());
    // Values of the wrong type read as zero, empty text or an empty list.
    EXPECT_EQ(odd.uptime_secs, 0);
    EXPECT_EQ(odd.storage_engine, "");
    EXPECT_TRUE(odd.opcounters.empty());
    EXPECT_EQ(odd.mem_resident_mb, 0);
}

TEST(MongoServerStatusRates, PerSecondBetweenTheTwoReadings) {
    using namespace std::chrono_literals;
    // The extra hour keeps t0 - 1s, used in the last case, after the clock's zero point.
    const auto t0 = std::chrono::steady_clock::time_point() + 1h;
    const CounterSample first{t0, {{"insert", 10}, {"query", 100}, {"update", 7}}};
    // Rates come out in this order. Over 2 seconds insert gives (30 - 10) / 2 = 10, and over 2.5
    // seconds 20 / 2.5 = 8. The query counter fell from 100 to 50 and command is new, so both have
    // no rate, while update stayed at 7 and has 0.
    const Counters later{{"insert", 30}, {"query", 50}, {"command", 4}, {"update", 7}};
    const std::optional<double> none;
    const struct {
        const char* name;
        std::optional<CounterSample> before;
        CounterSample now;
        // An empty entry means that no rate is known, which is different from a rate of 0.
        std::vector<std::optional<double>> rates;
    } cases[] = {
        {"first reading", std::nullopt, {t0, later}, {none, none, none, none}},
        // A counter that went down (a restart) or is new has none; one that stayed has 0.
        {"two seconds", first, {t0 + 2s, later}, {10.0, none, none, 0.0}},
        {"fractions of a second", first, {t0 + 2500ms, later}, {8.0, none, none, 0.0}},
        {"no time between", first, {t0, later}, {none, none, none, none}},
        {"clock before the sample", first, {t0 - 1s, later}, {none, none, none, none}},
    };
    for (const auto& c : cases) EXPECT_EQ(counter_rates(c.before, c.now), c.rates) << c.name;
}

TEST(MongoServerStatusRead, ScriptedReplyAndRefusal) {
    // The reply is a list that is used up in order: the first call gets the success and the second
    // the refusal.
    ScriptedServer server(R"({"replies": [{"command": "serverStatus", "reply": [
        {"ok": 1, "host": "h", "version": "6.0.0", "opcounters": {"insert": 1}},
        {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized on admin"}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    auto status = server_status(**pool);
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(status->version, "6.0.0");
    // Taken before the second call, so exactly one command is expected. It must go to the admin
    // database.
    const auto sent = server.commands_with("serverStatus");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("serverStatus": 1, "$db": "admin")"), std::string::npos) << sent[0];
    auto refused = server_status(**pool);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Query failed: not authorized on admin (Unauthorized)");
}

class MongoServerStatusPeer : public test::PeerTest {};

TEST_F(MongoServerStatusPeer, ThePeerAnswers) {
    auto status = server_status(*pool_);
    ASSERT_TRUE(status) << status.error().display();
    // The values depend on the running peer, so only the presence of the text is checked.
    EXPECT_FALSE(status->raw_text.empty());
}

}  // namespace
}  // namespace velmo::db::mongo::admin
