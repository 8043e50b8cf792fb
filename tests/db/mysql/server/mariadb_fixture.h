#pragma once

// A driver on the MariaDB test server and tables with names of their own per test (the tests run
// in parallel against one database).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "db/mysql/driver.h"
#include "servers/test_servers.h"
#include "storage/connection_enums.h"
#include "storage/tls_settings.h"
#include "support/mariadb_server_zone.h"

namespace velmo::db::mysql::testing {

inline ConnectOptions options_for(const test_servers::MariaDbServer& server,
                                  const test_servers::MariaDbAccount& account,
                                  storage::SslMode mode) {
    ConnectOptions options;
    options.client.host = server.host;
    options.client.port = static_cast<std::uint16_t>(server.port);
    options.client.user = account.user;
    options.client.password = account.password;
    options.client.database = server.database;
    options.client.connect_timeout = std::chrono::seconds(5);
    options.tls_use = mode == storage::SslMode::Disabled    ? TlsUse::Off
                      : mode == storage::SslMode::Preferred ? TlsUse::Preferred
                                                            : TlsUse::Required;
    if (mode != storage::SslMode::Disabled) {
        storage::MySqlSslOpts ssl;
        const bool verify =
            mode == storage::SslMode::VerifyCa || mode == storage::SslMode::VerifyIdentity;
        ssl.accept_invalid_certs = !verify;
        ssl.skip_domain_validation = mode != storage::SslMode::VerifyIdentity;
        if (verify) ssl.ca_path = server.ca_file;
        options.client.ssl = ssl;
    }
    return options;
}

// A name no other test (or run) uses.
inline std::string unique_name(std::string_view stem) {
    static std::atomic<int> counter{0};
    return fmt::format("{}_{}_{}", stem, ::getpid(), counter.fetch_add(1));
}

class MariaDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(found, test_servers::mariadb());
        server_ = found;
        driver_ = connect();
        ASSERT_TRUE(driver_);
    }

    // Moves the test, before it makes a table, to the instance whose zone it changes.
    void on_zone_server(const velmo::test::MariaDbZoneServer& plain) {
        ASSERT_TRUE(created_.empty());
        server_ = plain.server();
        driver_ = connect();
        ASSERT_TRUE(driver_);
    }

    // Another driver of the test's server (its sessions open in the server's zone of now); null
    // after a test failure.
    std::shared_ptr<MysqlDriver> connect() const {
        auto connected = MysqlDriver::connect(
            options_for(server_, server_.native_password, storage::SslMode::Disabled));
        EXPECT_TRUE(connected) << connected.error().display();
        return connected ? *connected : nullptr;
    }

    // Runs setup SQL and fails the test on an error.
    void run(const std::string& sql) {
        auto result = driver_->execute(server_.database, sql, 1000);
        ASSERT_TRUE(result) << sql << ": " << result.error().display();
    }

    // The first cell of a query as text; empty (and a failure) when it does not run.
    std::string single(const std::string& sql) {
        auto result = driver_->execute(server_.database, sql, 10);
        EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().display());
        return result && result->first_cell() ? driver::cell_display_text(*result->first_cell())
                                              : std::string();
    }

    // A fresh table name, dropped after the test.
    std::string table(std::string_view stem) {
        std::string name = unique_name(stem);
        created_.push_back(name);
        return name;
    }

    void TearDown() override {
        if (!driver_) return;
        for (const auto& name : created_) {
            (void)driver_->execute(server_.database, fmt::format("DROP VIEW IF EXISTS `{}`", name),
                                   0);
            (void)driver_->execute(server_.database, fmt::format("DROP TABLE IF EXISTS `{}`", name),
                                   0);
        }
    }

    test_servers::MariaDbServer server_;
    std::shared_ptr<MysqlDriver> driver_;
    std::vector<std::string> created_;
};

}  // namespace velmo::db::mysql::testing
