#pragma once

// Gives the shared MariaDB server another default time zone while it lives, as a user's server in
// another zone has: sessions opened meanwhile start in it. Tests holding one run one at a time.

#include <gtest/gtest.h>

#include <string>

#include "db/driver/driver.h"
#include "support/server_lock.h"

namespace velmo::test {

class MariaDbServerZone {
  public:
    MariaDbServerZone(db::driver::Driver& admin, const std::string& zone) : admin_(admin) {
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
