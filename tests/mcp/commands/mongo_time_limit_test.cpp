// A MongoDB read of run_command tells the server the tool's time limit (maxTimeMS), and a read the
// server holds past it answers TIMEOUT on time and is killed there. The wire-protocol peer ignores
// maxTimeMS and cannot hold a statement: a scripted server shows what was sent.

#include <chrono>
#include <regex>

#include "db/mongo/support/peer.h"
#include "mcp/limits/limits.h"
#include "mcp/read_tools/read_tools_fixture.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;
using Clock = std::chrono::steady_clock;

class MongoTimeLimit : public ReadToolsTest {
  protected:
    ~MongoTimeLimit() override { limits::apply_limits(0, 0); }
    void use(const db::mongo::test::ScriptedServer& server) {
        std::smatch port;
        const std::string uri = server.uri();
        ASSERT_TRUE(std::regex_search(uri, port, std::regex(R"(:(\d+)/)")));
        auto r = record("slow", DbKind::MongoDb, AiAccess::ReadOnly);
        r.host = "127.0.0.1";
        r.port = static_cast<std::uint16_t>(std::stoi(port[1]));
        r.database = "shop";
        save(r);
    }
    // The maxTimeMS of the last command named `name` the server received; -1 without one.
    static long long max_time_of(const db::mongo::test::ScriptedServer& server,
                                 const std::string& name) {
        const auto sent = server.commands_with("{\"" + name + "\"");
        if (sent.empty()) return -1;
        std::smatch value;
        if (!std::regex_search(sent.back(), value, std::regex(R"("maxTimeMS": (\d+))"))) return -1;
        return std::stoll(value[1]);
    }
};

TEST_F(MongoTimeLimit, ReadsCarryTheLimitAndAHeldReadIsGivenUpOnTime) {
    db::mongo::test::ScriptedServer server(R"({"replies": [
        {"command": "find", "hold_until": "killOp", "reply": {"ok": 0, "code": 11601,
            "codeName": "Interrupted", "errmsg": "operation was interrupted"}},
        {"command": "aggregate", "reply": {"ok": 1, "cursor": {"id": 0, "ns": "shop.items", "firstBatch": []}}},
        {"command": "distinct", "reply": {"ok": 1, "values": ["a"]}},
        {"command": "currentOp", "reply": {"ok": 1, "inprog": [{"opid": 41, "active": true}]}}]})");
    ASSERT_TRUE(server.running());
    use(server);
    limits::apply_limits(100, 10);

    for (const auto& [statement, name] :
         {std::pair{"db.items.aggregate([{$match: {name: {$regex: '^(a|aa)+$'}}}])", "aggregate"},
          std::pair{"db.items.countDocuments({name: {$regex: '^(a|aa)+$'}})", "aggregate"},
          std::pair{"db.items.distinct('name', {name: {$regex: '^(a|aa)+$'}})", "distinct"}}) {
        SCOPED_TRACE(statement);
        const auto answer =
            call("run_command", {{"connection_id", "slow"}, {"command", statement}});
        EXPECT_FALSE(answer.is_error) << answer.text;
        const auto limit = max_time_of(server, name);
        EXPECT_GT(limit, 9000);
        EXPECT_LE(limit, 10000);
    }

    // A catastrophic pattern the server works on: the tool gives up at its limit, the sent find
    // told the server the same limit, and the operation is killed there.
    const auto started = Clock::now();
    const auto answer = call(
        "run_command",
        {{"connection_id", "slow"}, {"command", "db.items.find({name: {$regex: '^(a|aa)+$'}})"}});
    const auto took = Clock::now() - started;
    ASSERT_TRUE(answer.is_error);
    EXPECT_TRUE(answer.text.starts_with("TIMEOUT: ")) << answer.text;
    EXPECT_LT(took, std::chrono::seconds(12));
    const auto limit = max_time_of(server, "find");
    EXPECT_GT(limit, 9000);
    EXPECT_LE(limit, 10000);
    EXPECT_TRUE(server.wait_for_command("killOp"));
    const auto killed = server.commands_with("killOp");
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_NE(killed[0].find("\"op\": 41"), std::string::npos) << killed[0];
}

}  // namespace
}  // namespace velmo::mcp::testing
