#pragma once

// Names around PostgreSQL's limit of 63 bytes, counted in the database's encoding: whether a
// UTF-8 and a LATIN1 database keep each whole, and a LATIN1 database of the test's own on the
// PostgreSQL test server, dropped afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "db/postgres/driver.h"
#include "db/postgres/driver_fixture.h"
#include "servers/test_servers.h"

namespace velmo::test {

struct LongName {
    std::string name;
    bool kept_in_utf8 = false;
    bool kept_in_latin1 = false;
};

// Each begins with its own letter, so that all of them may live side by side.
inline std::vector<LongName> long_names() {
    const auto umlauts = [](std::string first, int count) {
        for (int i = 0; i < count; ++i) first += "\u00fc";  // 2 bytes in UTF-8, 1 in LATIN1
        return first;
    };
    return {
        {std::string(63, 'a'), true, true}, {std::string(64, 'b'), false, false},
        {umlauts("c", 31), true, true},    // 63 bytes in UTF-8
        {umlauts("d", 32), false, true},   // 65 in UTF-8: the cut falls inside a character
        {umlauts("e", 62), false, true},   // 63 in LATIN1
        {umlauts("f", 63), false, false},  // 64 in LATIN1
    };
}

// A database in LATIN1, made on construction and dropped with its sessions on destruction.
class Latin1Database {
  public:
    Latin1Database(const test_servers::PostgresServer& pg, const std::string& stem)
        : name_("velmo_l1_" + stem + "_" + std::to_string(::getpid())) {
        auto admin = db::postgres::connect(db::postgres::testing::test_settings(pg));
        EXPECT_TRUE(admin) << admin.error().display();
        if (!admin) return;
        admin_ = *admin;
        drop();
        auto made = admin_->execute(std::nullopt,
                                    "CREATE DATABASE " + name_ +
                                        " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
                                        "TEMPLATE template0",
                                    0);
        EXPECT_TRUE(made) << made.error().display();
    }
    ~Latin1Database() {
        if (admin_) drop();
    }
    Latin1Database(const Latin1Database&) = delete;
    Latin1Database& operator=(const Latin1Database&) = delete;

    const std::string& name() const { return name_; }

  private:
    void drop() {
        (void)admin_->execute(std::nullopt, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)",
                              0);
    }

    std::string name_;
    std::shared_ptr<db::postgres::PostgresDriver> admin_;
};

}  // namespace velmo::test
