/*
 * Lists the databases of a real Redis server through a connection manager wired to the real engine
 * openers. The fixture's record is first pointed at the server, then a manager is built that holds
 * the password for that record. One test writes a key and looks for it in the listing, the other
 * expects a wrong password to surface as a failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"
#include "ui/welcome/transfer_picker/transfer_source.h"

namespace velmo::ui::welcome::transfer_picker {
namespace {

class RedisDatabases : public ::testing::Test {
  protected:
    // Call point_at() first: the password is filed under record.id, so a manager built before the
    // id is set would hold it under the wrong key.
    std::shared_ptr<storage::ConnectionManager> manager(const std::string& password) {
        storage::ConnectionManagerServices services;
        // Credentials stay in memory, so the system's own store is not touched.
        services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        auto result = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                                   std::move(services));
        result->set_session_secret(record.id, storage::SecretKind::DatabasePassword, password);
        return result;
    }
    void point_at(const test_servers::RedisServer& redis) {
        record.id = "redis-picker-" + std::to_string(::getpid());
        record.name = record.id;
        record.kind = storage::DbKind::Redis;
        record.host = redis.host;
        record.port = static_cast<std::uint16_t>(redis.port);
        record.ask_password = true;
    }
    storage::testing::TempFolder folder;
    storage::StoredConnectionConfig record;
};

TEST_F(RedisDatabases, EveryDatabaseIsListedWithItsKeyCount) {
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    point_at(redis);
    auto m = manager(redis.password);
    auto driver = m->get_kv_driver(record);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string key = "picker:" + record.id;
    // Database 5 now holds at least one key, whatever was there before.
    ASSERT_TRUE((*driver)->run_pipeline(5, {{"SET", key, "1"}}));

    const auto answer = list_databases(m.get(), record);
    ASSERT_TRUE(answer) << answer.error().display();
    // Index 5 is read below, so at least six entries must exist.
    ASSERT_GE(answer->size(), 6u) << "the server's default is 16 databases";
    EXPECT_EQ((*answer)[0].value, "0");
    EXPECT_EQ((*answer)[5].value, "5");
    EXPECT_TRUE((*answer)[5].label.startsWith("db5 · ")) << (*answer)[5].label.toStdString();
    // The leading space matters: "db5 · 10 keys" ends with "0 keys" but not with " 0 keys", so
    // only a count of exactly zero fails.
    EXPECT_FALSE((*answer)[5].label.endsWith(" 0 keys"));
    (*driver)->run_pipeline(5, {{"DEL", key}});
}

TEST_F(RedisDatabases, AWrongPasswordIsTheServersOwnError) {
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    point_at(redis);
    // The suffix makes the password differ from the real one, whatever that is.
    auto m = manager(redis.password + "-wrong");
    const auto answer = list_databases(m.get(), record);
    ASSERT_FALSE(answer);
    EXPECT_NE(database_failure_message(answer.error()), QString())
        << "the failure is told, not an empty list";
}

}  // namespace
}  // namespace velmo::ui::welcome::transfer_picker
