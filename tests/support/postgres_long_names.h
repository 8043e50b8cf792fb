#pragma once

// Names around PostgreSQL's limit of 63 bytes, counted in the database's encoding: whether a
// UTF-8 and a LATIN1 database keep each whole, and a LATIN1 database of the test's own on the
// PostgreSQL test server, dropped afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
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

// "v" and the process id in seven digits: the start of every name a run makes on the shared
// server, which no run at the same time shares.
inline std::string run_prefix() {
    std::string digits = std::to_string(::getpid() % 10'000'000);
    return "v" + std::string(7 - digits.size(), '0') + digits;
}

// Names of the run's prefix (8 bytes) and each its own letter after it, so that all of them may
// live side by side.
inline std::vector<LongName> long_names(const std::string& prefix) {
    const auto named = [&](std::string letters, int umlauts) {
        std::string name = prefix + letters;
        for (int i = 0; i < umlauts; ++i) name += "\u00fc";  // 2 bytes in UTF-8, 1 in LATIN1
        return name;
    };
    const auto ascii = [&](char letter, std::size_t bytes) {
        return prefix + std::string(bytes - prefix.size(), letter);
    };
    return {
        {ascii('a', 63), true, true},   {ascii('b', 64), false, false},
        {named("c", 27), true, true},    // 63 bytes in UTF-8
        {named("dd", 27), false, true},  // 64 in UTF-8: the cut falls inside a character
        {named("e", 54), false, true},   // 63 in LATIN1
        {named("f", 55), false, false},  // 64 in LATIN1
    };
}

// How a refusal of the name begins: the field, then the name in quotes, of which a long one shows
// its first 20 characters.
inline std::string refusal_start(const std::string& field, const std::string& name) {
    std::size_t end = 0;
    for (int characters = 0; end < name.size(); ++end)
        if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80 && characters++ == 20) break;
    return field + " \"" + name.substr(0, end);
}

// Runs its work on destruction, so that what a test made is dropped also when it ends half way.
class Cleanup {
  public:
    explicit Cleanup(std::function<void()> work) : work_(std::move(work)) {}
    ~Cleanup() {
        if (work_) work_();
    }
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;

  private:
    std::function<void()> work_;
};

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
