#pragma once

// A connection manager on a temporary data folder and the in-memory credential store, with the
// engine slots this build fills: what the program runs with, minus the desktop's secret store.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/driver/cell_value.h"
#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "storage/secrets.h"
#include "storage/temp_folder.h"

namespace velmo::engine_wiring::testing {

class WiredManagerTest : public ::testing::Test {
  protected:
    storage::ConnectionManager& manager() {
        if (!manager_) {
            storage::ConnectionManagerServices services;
            services.credentials = store;
            services.openers = std::make_shared<const storage::EngineOpeners>(engine_openers());
            services.known_hosts_path = known_hosts;
            manager_ = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                                    std::move(services));
        }
        return *manager_;
    }

    static storage::StoredConnectionConfig record(std::string id, storage::DbKind kind) {
        storage::StoredConnectionConfig r;
        r.id = std::move(id);
        r.name = r.id;
        r.kind = kind;
        return r;
    }
    // A record of the server at host and port, with nothing stored for it.
    static storage::StoredConnectionConfig address_record(std::string id, storage::DbKind kind,
                                                          const std::string& host, int port,
                                                          std::string user,
                                                          std::optional<std::string> database) {
        auto r = record(std::move(id), kind);
        r.host = host;
        r.port = static_cast<std::uint16_t>(port);
        r.user = std::move(user);
        r.database = std::move(database);
        return r;
    }

    // Records of the test servers (PostgreSQL without TLS), their passwords stored.
    storage::StoredConnectionConfig postgres_record(const test_servers::PostgresServer& pg,
                                                    std::string id) {
        auto r = server_record(std::move(id), storage::DbKind::Postgres, pg.host, pg.port, pg.user,
                               pg.database, pg.password);
        r.ssl.mode = storage::SslMode::Disabled;
        return r;
    }
    storage::StoredConnectionConfig mariadb_record(const test_servers::MariaDbServer& maria,
                                                   std::string id) {
        return server_record(std::move(id), storage::DbKind::MariaDb, maria.host, maria.port,
                             maria.native_password.user, maria.database,
                             maria.native_password.password);
    }
    storage::StoredConnectionConfig clickhouse_record(const test_servers::ClickHouseServer& ch,
                                                      std::string id) {
        return server_record(std::move(id), storage::DbKind::ClickHouse, ch.host, ch.port, ch.user,
                             ch.database, ch.password);
    }
    void store_password(const storage::StoredConnectionConfig& r, const std::string& password) {
        EXPECT_TRUE(manager().store_secret(
            storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), password));
    }

    // The first cell of `sql`'s result through the logged driver, or the failure's text.
    std::string first_cell(const storage::StoredConnectionConfig& r, const std::string& sql) {
        auto driver = storage::open_logged_driver(manager(), r);
        if (!driver) return "open failed: " + driver.error().display();
        auto result = (*driver)->execute(std::nullopt, sql, 10);
        if (!result) return "query failed: " + result.error().display();
        const auto* cell = result->first_cell();
        return cell ? db::driver::cell_display_text(*cell) : "no rows";
    }

    // "ok encrypted" or "ok plain" once a statement ran through the logged driver, else the
    // failure's text after "open failed: ".
    std::string open_outcome(const storage::StoredConnectionConfig& r) {
        auto driver = storage::open_logged_driver(manager(), r);
        if (!driver) return "open failed: " + driver.error().display();
        auto ran = (*driver)->execute(std::nullopt, "SELECT 1", 1);
        if (!ran) return "open failed: " + ran.error().display();
        return (*driver)->session_tls().value_or(std::nullopt) ? "ok encrypted" : "ok plain";
    }

    // A client library that takes the sign-in texts as C strings would sign in with the part
    // before a NUL (another host, user, database or password): for each of them in turn, with a
    // NUL and more after it, both the open and the dialog's test must refuse and say why.
    void expect_values_with_a_nul_refused(const storage::StoredConnectionConfig& base,
                                          const std::string& base_password) {
        const std::string tail("\0tail", 5);
        for (const std::string field : {"host", "user", "database", "password"}) {
            auto r = base.clone();
            r.id = base.id + "-nul-" + field;
            std::string password = base_password;
            if (field == "host") r.host += tail;
            if (field == "user") r.user += tail;
            if (field == "database") *r.database += tail;
            if (field == "password") password += tail;
            store_password(r, password);
            const auto opened = first_cell(r, "SELECT 1");
            EXPECT_TRUE(opened.starts_with("open failed: ")) << field << ": " << opened;
            EXPECT_NE(opened.find("NUL"), std::string::npos) << field << ": " << opened;
            const auto tested = manager().test_connection(r, password, {}, {});
            EXPECT_FALSE(tested) << field;
            if (!tested) {
                EXPECT_NE(tested.error().display().find("NUL"), std::string::npos)
                    << field << ": " << tested.error().display();
            }
        }
    }

    storage::testing::TempFolder folder;
    std::filesystem::path known_hosts;  // set before the first manager() call
    std::shared_ptr<platform::InMemoryCredentialStore> store =
        std::make_shared<platform::InMemoryCredentialStore>();

  private:
    storage::StoredConnectionConfig server_record(std::string id, storage::DbKind kind,
                                                  const std::string& host, int port,
                                                  const std::string& user,
                                                  const std::string& database,
                                                  const std::string& password) {
        auto r = address_record(std::move(id), kind, host, port, user, database);
        store_password(r, password);
        return r;
    }

    std::unique_ptr<storage::ConnectionManager> manager_;
};

}  // namespace velmo::engine_wiring::testing
