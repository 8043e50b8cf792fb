/*
 * Gives each test a private database file, credential store and manager, and records what the
 * manager asks its engines to do. Tests steer the openers through engine_error, tunnel_failure,
 * fail_next_open and before_open, then read the counters and seen lists. The openers reach those
 * members through this, so a change takes effect at once, even in an existing manager. The slots
 * themselves are copied when a manager is made, so replacing one must come before the first
 * manager() call.
 */
#pragma once

// A connection manager on a temporary data folder and the in-memory credential store, whose
// engine slots open real SQLite drivers and count what they are asked to do.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_driver.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"

namespace velmo::storage::testing {

// Handles of the engine types this test binary does not link: owned, never dereferenced.
template <class T>
std::shared_ptr<T> opaque_handle() {
    // The handle owns the int but its stored pointer is null. It therefore tests as false and
    // equals any other null handle under ==, so use same_object to tell two of them apart.
    return std::shared_ptr<T>(std::make_shared<int>(0), nullptr);
}
template <class A, class B>
bool same_object(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
    // Compares owners rather than pointers: neither handle orders before the other exactly when
    // both share one control block. This works across different types and with null stored
    // pointers.
    return !a.owner_before(b) && !b.owner_before(a);
}

class ManagerTest : public ::testing::Test {
  protected:
    ManagerTest() {
        db_file = folder / "data.db";
        sqlite3* db = nullptr;
        sqlite3_open(db_file.string().c_str(), &db);
        // Creating a table makes SQLite write the file, so it exists for validation, and gives the
        // tests something to query.
        sqlite3_exec(db, "CREATE TABLE t (x INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        store = std::make_shared<platform::InMemoryCredentialStore>();
        install_openers();
    }

    // A real SQLite driver on the fixture's file, standing in for any engine's driver.
    DriverHandle sqlite_driver() {
        auto driver = db::sqlite::SqliteDriver::create(db_file.string());
        EXPECT_TRUE(driver) << (driver ? "" : driver.error().display());
        return driver ? *driver : nullptr;
    }

    // A tunnel whose forwarder counts its stop.
    TunnelHandle tunnel_handle(std::uint16_t port) {
        // The deleter holds its own reference to the counter, so it can still count if a tunnel
        // handle outlives the fixture.
        auto stopped = tunnels_stopped;
        return TunnelHandle{std::shared_ptr<void>(new int(0),
                                                  [stopped](void* p) {
                                                      ++*stopped;
                                                      delete static_cast<int*>(p);
                                                  }),
                            port};
    }

    void install_openers() {
        openers.open_file_driver = [this](const StoredConnectionConfig&) -> DbResult<DriverHandle> {
            ++file_opens;
            // The exchange reads and clears the flag in one step, so a single open fails even when
            // two run at once. That open has already been counted.
            if (fail_next_open.exchange(false)) {
                return std::unexpected(db::driver::DbError::connection("cannot open"));
            }
            if (before_open) before_open();
            return sqlite_driver();
        };
        openers.connect_clickhouse = [this](const ClickHouseSettings& s) -> DbResult<DriverHandle> {
            ++engine_opens;
            {
                // The lock ends with this block, before before_open runs. A barrier awaited with
                // the mutex held would stop the second opener from ever arriving.
                std::lock_guard lock(seen_mutex);
                seen_hosts.push_back(s.host + ":" + std::to_string(s.port));
            }
            if (engine_error) return std::unexpected(*engine_error);
            if (before_open) before_open();
            return sqlite_driver();
        };
        openers.connect_postgres = [this](const PostgresClientConfig& c) -> DbResult<DriverHandle> {
            ++engine_opens;
            {
                std::lock_guard lock(seen_mutex);
                seen_hosts.push_back(c.host + ":" + std::to_string(c.port));
                seen_databases.push_back(c.dbname);
            }
            if (engine_error) return std::unexpected(*engine_error);
            return sqlite_driver();
        };
        openers.open_sql_server =
            [this](const SqlServerConnectSettings& s) -> DbResult<DriverHandle> {
            ++engine_opens;
            {
                std::lock_guard lock(seen_mutex);
                seen_databases.push_back(s.database);
            }
            if (engine_error) return std::unexpected(*engine_error);
            return sqlite_driver();
        };
        openers.connect_mongodb =
            [this](const MongoConnectSettings&,
                   std::shared_ptr<db::driver::StatementLog>) -> DbResult<MongoOpened> {
            ++engine_opens;
            if (engine_error) return std::unexpected(*engine_error);
            auto driver = sqlite_driver();
            // Shares ownership with the driver while storing a null pointer, so it can be compared
            // with same_object but must not be dereferenced.
            MongoDriverHandle mongo(driver,
                                    nullptr);  // the same object, seen as the MongoDB driver
            return MongoOpened{driver, mongo};
        };
        openers.connect_redis = [this](const RedisConnectSettings&) -> DbResult<KvDriverHandle> {
            ++engine_opens;
            if (engine_error) return std::unexpected(*engine_error);
            return opaque_handle<db::redis::KvDriver>();
        };
        openers.open_tunnel =
            [this](const StoredConnectionConfig& record, const std::optional<std::string>& secret,
                   const std::filesystem::path&,
                   const OpenCancel&) -> std::expected<TunnelOpened, TunnelFailure> {
            ++tunnel_opens;
            {
                std::lock_guard lock(seen_mutex);
                seen_ssh_secrets.push_back(secret.value_or("<none>"));
            }
            // Unlike fail_next_open, this failure and engine_error stay in force until the test
            // resets them.
            if (tunnel_failure) return std::unexpected(*tunnel_failure);
            // Each tunnel gets its own port, 40001 for the first and 40002 for the second, so the
            // seen hosts reveal which tunnel an engine used.
            const auto port = static_cast<std::uint16_t>(40000 + tunnel_opens.load());
            return TunnelOpened{routed_through(record, port), tunnel_handle(port)};
        };
    }

    // Each call returns an independent manager with an empty cache, but all of them share the
    // credential store and the connections file.
    std::unique_ptr<ConnectionManager> make_manager() {
        ConnectionManagerServices services;
        services.credentials = store;
        services.openers = std::make_shared<const EngineOpeners>(openers);
        services.default_entra_client_id = "00000000-0000-0000-0000-000000000000";
        return std::make_unique<ConnectionManager>(folder / "connections.json",
                                                   std::move(services));
    }
    ConnectionManager& manager() {
        // Creation is not synchronised, so a test with threads calls manager() once before
        // starting them.
        if (!manager_) manager_ = make_manager();
        return *manager_;
    }

    StoredConnectionConfig record(std::string id, DbKind kind) {
        StoredConnectionConfig r;
        r.id = std::move(id);
        r.name = r.id;
        r.kind = kind;
        r.host = "db.example";
        r.port = 1234;
        r.user = "app";
        if (kind == DbKind::Sqlite) r.path = db_file;
        return r;
    }
    // Password sign-in as "me". With ask_secret set, the secret has to be typed for the session or
    // passed in before a tunnel can open.
    static SshConfig ssh(bool ask_secret = false) {
        return SshConfig{"bastion", 22, "me", SshAuth{SshAuth::Password{}}, ask_secret};
    }

    void save(const std::vector<StoredConnectionConfig>& records) {
        // A failed ASSERT returns from this helper only; the calling test carries on, marked as
        // failed.
        ASSERT_TRUE(save_connections(folder / "connections.json", records));
    }

    TempFolder folder;
    std::filesystem::path db_file;
    std::shared_ptr<platform::InMemoryCredentialStore> store;
    EngineOpeners openers;

    // The counters are atomic because openers may run on several threads of a test.
    std::atomic<int> file_opens{0};
    std::atomic<int> engine_opens{0};
    std::atomic<int> tunnel_opens{0};
    std::shared_ptr<std::atomic<int>> tunnels_stopped = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> fail_next_open{false};
    std::optional<db::driver::DbError> engine_error;
    std::optional<TunnelFailure> tunnel_failure;
    std::function<void()> before_open;
    // Guards the seen lists while openers append to them. Tests read the lists without it, so
    // their threads must be joined first.
    std::mutex seen_mutex;
    std::vector<std::string> seen_hosts;
    std::vector<std::string> seen_databases;
    std::vector<std::string> seen_ssh_secrets;

  private:
    // Declared last so that it is destroyed first, while the members that its openers and tunnels
    // use still exist.
    std::unique_ptr<ConnectionManager> manager_;
};

}  // namespace velmo::storage::testing
