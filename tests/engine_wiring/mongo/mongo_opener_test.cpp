/*
 * Opens MongoDB connections through the connection manager: against a live server for the working
 * path and for refused options, and against a scripted peer for a rejected sign-in. mongo_record
 * sets only the address, and each test adds the user, options or password it needs. In the live
 * case the logged driver and the manager's Mongo driver work on one record, and the second must
 * see what the first wrote.
 */
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "storage/secrets.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;
using storage::SecretKind;

class MongoOpener : public WiredManagerTest {
  protected:
    storage::StoredConnectionConfig mongo_record(const std::string& host, int port,
                                                 std::string id) {
        auto r = record(std::move(id), DbKind::MongoDb);
        r.host = host;
        r.port = static_cast<std::uint16_t>(port);
        return r;
    }
};

TEST_F(MongoOpener, OpensTheDriverAndRunsShellStatementsThroughTheLoggedDriver) {
    VELMO_REQUIRE_SERVER(server, test_servers::mongo());
    const auto r = mongo_record(server.host, server.port, "mongo");
    // A fresh name keeps other runs' collections out, which the exact comparison of the table list
    // below depends on.
    const std::string database = db::mongo::test::unique_name("velmo_opener");
    auto driver = storage::open_logged_driver(manager(), r);
    ASSERT_TRUE(driver) << driver.error().display();
    // MongoDB creates the database and the collection on the first insert, so no setup step comes
    // before this.
    auto inserted = (*driver)->execute(database, "db.c.insertOne({a: 1})", 10);
    ASSERT_TRUE(inserted) << inserted.error().display();
    EXPECT_EQ(first_cell(r, "show dbs").empty(), false);
    auto mongo = manager().get_mongo_driver(r);
    ASSERT_TRUE(mongo) << mongo.error().display();
    auto tables = (*mongo)->list_tables(database);
    ASSERT_TRUE(tables) << tables.error().display();
    EXPECT_EQ(*tables, std::vector<std::string>{"c"});
    EXPECT_EQ((*driver)->session_tls(), std::nullopt);
    // The driver's own commands land in the connection's statement log.
    ASSERT_TRUE((*mongo)->drop_table(database, "c"));
    (*mongo)->execute(database, "db.dropDatabase()", 1);
}

// The library reads the connection string up to a NUL: options after it, such as a requested
// tls=true, would be dropped and the session opened in plain text.
TEST_F(MongoOpener, OptionsHoldingANulAreRefusedNotCutShort) {
    VELMO_REQUIRE_SERVER(server, test_servers::mongo());
    auto r = mongo_record(server.host, server.port, "mongo-nul-options");
    // The explicit length keeps the text after the NUL: 9 characters, the NUL and 9 more make 19.
    // Without it the string would end at "appName=a" and the test would have no NUL to refuse.
    r.mongo.options = std::string("appName=a\0&tls=true", 19);
    const auto opened = storage::open_logged_driver(manager(), r);
    ASSERT_FALSE(opened) << "opened with the options cut at the NUL";
    EXPECT_EQ(opened.error().display(),
              "Connection failed: The connection string holds a NUL character, which cannot be "
              "passed on");
}

TEST_F(MongoOpener, RefusedSignInForgetsTheTypedPassword) {
    // The scripted reply rejects the first authentication step with code 18, so the test needs no
    // real account.
    db::mongo::test::ScriptedServer server(
        R"({"replies": [{"command": "saslStart", "reply": {"ok": 0,
        "code": 18, "codeName": "AuthenticationFailed", "errmsg": "Authentication failed."}}]})");
    ASSERT_TRUE(server.running());
    const auto uri = server.uri();
    // The last colon is the one before the port, as the scheme has a colon too. stoi stops at the
    // first character that is not a digit, so a trailing path would do no harm.
    const int port = std::stoi(uri.substr(uri.rfind(':') + 1));
    auto r = mongo_record("127.0.0.1", port, "mongo-asked");
    // Naming a user is what makes the client authenticate and so send the saslStart that the
    // script answers.
    r.user = "ann";
    r.ask_password = true;
    // Keeps the client on this one address instead of looking for members of a replica set.
    r.mongo.options = "directConnection=true";
    manager().set_session_secret(r.id, SecretKind::DatabasePassword, "wrong");
    const auto refused = manager().get_driver(r);
    ASSERT_FALSE(refused);
    // The scripted errmsg ends after "failed.", so a match needs the longer explanation and not
    // just the server's own words.
    EXPECT_NE(refused.error().display().find(
                  "Authentication failed: incorrect username, password, or auth source"),
              std::string::npos)
        << refused.error().display();
    const auto asked = manager().secret(r, SecretKind::DatabasePassword);
    ASSERT_FALSE(asked);
    EXPECT_TRUE(asked.error().is<storage::StorageError::NeedSecret>());
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
