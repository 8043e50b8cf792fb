// The first request of a key-value attempt: signing in is not enough, the user has to be able to
// read the server's databases.

#include <gtest/gtest.h>

#include "ui/connect_flow/connect_flow.h"
#include "ui/redis/server/redis_ui_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis::testing {
namespace {

// The parameter picks both the server and the record's kind, so one test body runs for each
// product with the two always matching.
class ConnectFlowRedis : public RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    std::expected<test_servers::RedisServer, std::string> server() const {
        return GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis();
    }
    storage::DbKind kind() const {
        return GetParam() == Product::Valkey ? storage::DbKind::Valkey : storage::DbKind::Redis;
    }
};

TEST_P(ConnectFlowRedis, TheAttemptProvesItCanListTheDatabases) {
    VELMO_REQUIRE_SERVER(s, server());
    const auto admin = driver_of(standalone_record(s, "admin", kind()));
    ASSERT_TRUE(admin);
    // The process id keeps test runs that share a server from changing each other's user. The
    // rules below apply from left to right, so "-info" has to follow "+@all", which would
    // otherwise grant the command again.
    const std::string user = "probe" + std::to_string(::getpid());
    // Signs in and may run commands, but may not read the keyspace figures.
    ASSERT_TRUE(admin->run_pipeline(
        0, {{"ACL", "SETUSER", user, "reset", "on", ">probe-pw", "~*", "+@all", "-info"}}));

    struct Case {
        std::string id;
        std::string user;
        std::string password;
        bool opens;
    };
    // The first case signs in with the server's own password and opens. The second has a valid
    // password too, so its failure can only come from the missing permission.
    const std::vector<Case> cases = {
        {"full", "", s.password, true},
        {"no-info", user, "probe-pw", false},
    };
    for (const auto& c : cases) {
        auto r = standalone_record(s, c.id, kind());
        r.user = c.user;
        store_password(r, c.password);
        const auto outcome = connect_flow::open_and_probe(manager(), r);
        EXPECT_EQ(outcome.has_value(), c.opens)
            << c.id << ": " << (outcome ? std::string("opened") : outcome.error().display());
        if (!outcome) {
            // The password was stored beforehand, so the error has to be the server's refusal and
            // not a request for a secret.
            EXPECT_TRUE(outcome.error().is<storage::StorageError::Database>()) << c.id;
        }
        // Runs after a failed probe as well, so neither record stays connected for the next round.
        manager().disconnect(r.id);
    }
    (void)admin->run_pipeline(0, {{"ACL", "DELUSER", user}});
}

INSTANTIATE_TEST_SUITE_P(Products, ConnectFlowRedis,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::ui::redis::testing
