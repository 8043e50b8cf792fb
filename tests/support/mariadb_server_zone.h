#pragma once

// Gives a MariaDB server another default time zone while it lives, as a user's server in another
// zone has: sessions opened meanwhile start in it. Only the test instance without TLS takes one
// (the TLS connect tests, which read no zones, are its only other users), so the tests running
// beside it on the main server keep their zone. Tests holding one run one at a time.

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>

#include "db/driver/driver.h"
#include "servers/tls_variants.h"
#include "support/mariadb_driver.h"
#include "support/server_lock.h"

namespace velmo::test {

// The instance without TLS, signed in to a database of its own; for VELMO_REQUIRE_SERVER.
class MariaDbZoneServer {
  public:
    static std::expected<MariaDbZoneServer, std::string> open() {
        auto main = test_servers::mariadb();
        if (!main) return std::unexpected(main.error());
        auto port = test_servers::variant_port("VELMO_TEST_MARIADB_PLAIN_PORT");
        if (!port) return std::unexpected(port.error());
        MariaDbZoneServer found;
        found.server_ = *main;
        found.server_.port = *port;
        found.server_.database.clear();
        auto admin = mariadb_driver_for(found.server_);
        if (!admin) return std::unexpected(admin.error().display());
        const std::string database = "velmo_zone";
        auto made = (*admin)->execute(std::nullopt, "CREATE DATABASE IF NOT EXISTS " + database, 0);
        if (!made) return std::unexpected(made.error().display());
        found.server_.database = database;
        found.admin_ = *admin;
        return found;
    }

    // Its address, accounts and database, for the program's own connections to it.
    const test_servers::MariaDbServer& server() const { return server_; }
    db::driver::Driver& admin() const { return *admin_; }

  private:
    MariaDbZoneServer() = default;

    test_servers::MariaDbServer server_;
    std::shared_ptr<db::driver::Driver> admin_;
};

class MariaDbServerZone {
  public:
    MariaDbServerZone(const MariaDbZoneServer& server, const std::string& zone)
        : admin_(server.admin()) {
        auto old = admin_.execute(std::nullopt, "SELECT @@GLOBAL.time_zone", 1);
        const auto* rows = old ? old->first_rows() : nullptr;
        if (rows && rows->row_count() == 1 && rows->cell(0, 0).holds_text())
            old_ = std::string(rows->cell(0, 0).payload());
        auto set = admin_.execute(std::nullopt, "SET GLOBAL time_zone = '" + zone + "'", 0);
        EXPECT_TRUE(set) << set.error().display();
    }
    ~MariaDbServerZone() {
        auto back = admin_.execute(std::nullopt, "SET GLOBAL time_zone = '" + old_ + "'", 0);
        EXPECT_TRUE(back) << back.error().display();
    }
    MariaDbServerZone(const MariaDbServerZone&) = delete;
    MariaDbServerZone& operator=(const MariaDbServerZone&) = delete;

  private:
    ServerLock lock_{"mariadb-server-zone"};
    db::driver::Driver& admin_;
    std::string old_ = "SYSTEM";
};

}  // namespace velmo::test
