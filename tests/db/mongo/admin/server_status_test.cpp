// serverStatus read into the status tab's record, and the counters' rates measured on the
// server's own clock, against the wire-protocol peer and scripted replies.

#include "db/mongo/admin/server_status.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/mongo/support/peer.h"

namespace velmo::db::mongo::admin {
namespace {

using test::json;
using test::ScriptedServer;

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
    EXPECT_EQ(status.uptime_secs, 12345);
    EXPECT_EQ(status.storage_engine, "wiredTiger");
    EXPECT_EQ(status.connections_current, -3);
    EXPECT_EQ(status.connections_available, 51200);
    EXPECT_EQ(status.mem_resident_mb, 1024);
    EXPECT_EQ(status.mem_virtual_mb, INT64_MAX);
    EXPECT_EQ(status.opcounters, (Counters{{"insert", 5}, {"query", 2}, {"update", 1}}));
    EXPECT_TRUE(status.raw_text.starts_with("{\n  host: 'db1:27017',\n")) << status.raw_text;

    const auto odd = server_status_from_reply(
        *json(R"({"uptime": "long", "storageEngine": {"name": 3}, "opcounters": "none", "mem": 5})")
             .get());
    EXPECT_EQ(odd.uptime_secs, 0);
    EXPECT_EQ(odd.storage_engine, "");
    EXPECT_TRUE(odd.opcounters.empty());
    EXPECT_EQ(odd.mem_resident_mb, 0);
    EXPECT_FALSE(odd.local_time_millis);
}

TEST(MongoServerStatusRates, DividedByTheServersClockNotByArrival) {
    const auto first =
        server_status_from_reply(*json(R"({"localTime": {"$date": {"$numberLong": "1000000"}},
        "uptimeMillis": 5000, "opcounters": {"insert": 10, "query": 100, "update": 7}})")
                                      .get());
    const auto second =
        server_status_from_reply(*json(R"({"localTime": {"$date": {"$numberLong": "1002000"}},
        "uptimeMillis": 9000, "opcounters": {"insert": 30, "query": 50, "command": 4, "update": 7}})")
                                      .get());
    EXPECT_EQ(counter_rates(std::nullopt, second), (std::vector<std::optional<double>>(4)));
    const auto rates = counter_rates(sample_of(first), second);
    ASSERT_EQ(rates.size(), 4u);
    EXPECT_EQ(rates[0], 10.0);  // 20 over the 2 s of localTime, not uptimeMillis' 4 s
    EXPECT_FALSE(rates[1]);     // went down: a restart
    EXPECT_FALSE(rates[2]);     // new
    EXPECT_EQ(rates[3], 0.0);

    // Without localTime on one side, uptimeMillis measures.
    auto no_clock = sample_of(first);
    no_clock.local_time_millis.reset();
    EXPECT_EQ(counter_rates(no_clock, second)[0], 5.0);
    // No later server time: no rate at all.
    EXPECT_FALSE(counter_rates(sample_of(second), second)[0]);
}

TEST(MongoServerStatusRead, ScriptedReplyAndRefusal) {
    ScriptedServer server(R"({"replies": [{"command": "serverStatus", "reply": [
        {"ok": 1, "host": "h", "version": "6.0.0", "opcounters": {"insert": 1}},
        {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized on admin"}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    auto status = server_status(**pool);
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(status->version, "6.0.0");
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
    EXPECT_FALSE(status->raw_text.empty());
}

}  // namespace
}  // namespace velmo::db::mongo::admin
