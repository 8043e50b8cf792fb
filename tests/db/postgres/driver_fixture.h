#pragma once

// The driver opened on the PostgreSQL test server, with a schema of its own per test (tests run in
// parallel) that is dropped afterwards. A run killed before its TearDown (a hang cut short) leaves
// its schema: the next run of the test drops it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "db/postgres/driver.h"
#include "servers/test_servers.h"

namespace velmo::db::postgres::testing {

inline ConnectSettings test_settings(const test_servers::PostgresServer& server) {
    ConnectSettings settings;
    settings.host = server.host;
    settings.port = static_cast<std::uint16_t>(server.port);
    settings.user = server.user;
    settings.password = server.password;
    settings.database = server.database;
    settings.tls.mode = TlsMode::Required;
    return settings;
}

// Asks the server until `sql` (through `pooled`) answers true; false when it did not within a
// safety net. The server tells no one when a backend starts waiting or goes idle.
inline bool server_says(PostgresDriver& pooled, const std::string& sql) {
    for (int asked = 0; asked < 3000; ++asked) {
        auto seen = pooled.execute(std::nullopt, sql, 1);
        if (seen && seen->first_cell() && driver::cell_display_text(*seen->first_cell()) == "true")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        server = pg;
        settings = test_settings(pg);
        auto opened = connect(settings);
        ASSERT_TRUE(opened) << opened.error().display();
        driver = *opened;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        schema =
            "pgdrv_" + std::string(info->name()).substr(0, 28) + "_" + std::to_string(getpid());
        for (char& c : schema)
            if (c == '/') c = '_';
        // Without the lock another run could take this schema for a dead run's.
        ASSERT_NO_FATAL_FAILURE(hold_schema(std::string(info->name()).substr(0, 28)));
        run("DROP SCHEMA IF EXISTS " + quoted(schema) + " CASCADE");
        run("CREATE SCHEMA " + quoted(schema));
    }

    // A run holds a lock named after its schema while it lives: the server frees it when the
    // run's connection ends, however the run ended, so a schema of this test whose lock is free
    // is a dead run's.
    void hold_schema(std::string stem) {
        for (char& c : stem)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        auto opened = driver->open_session({});
        ASSERT_TRUE(opened) << opened.error().display();
        holder_ = std::move(*opened);
        const auto on_holder = [this](const std::string& sql) {
            auto done = holder_->execute(sql, {});
            EXPECT_TRUE(done) << sql << "\n" << (done ? "" : done.error().display());
            return done ? std::optional(std::move(*done)) : std::nullopt;
        };
        // One 64-bit key: two live schemas whose names hash alike would share a 32-bit one, and
        // a session's own lock is its to take again.
        const auto lock_key = [](const std::string& name) {
            return "hashtextextended('" + name + "', 0)";
        };
        ASSERT_TRUE(on_holder("SELECT pg_advisory_lock(" + lock_key(schema) + ")"));
        held_ = true;
        const auto dead = on_holder(
            "WITH names AS MATERIALIZED (SELECT nspname::text AS name FROM pg_namespace WHERE "
            "nspname ~ '^pgdrv_" +
            stem + "_[0-9]+$' AND nspname <> '" + schema +
            "') SELECT name FROM names WHERE pg_try_advisory_lock(hashtextextended(name, 0))");
        ASSERT_TRUE(dead);
        const auto* names = dead->first_rows();
        for (std::size_t r = 0; names && r < names->row_count(); ++r) {
            const std::string name = driver::cell_display_text(names->cell(r, 0));
            on_holder("DROP SCHEMA IF EXISTS " + quoted(name) + " CASCADE");
            on_holder("SELECT pg_advisory_unlock(" + lock_key(name) + ")");
        }
    }

    void TearDown() override {
        // A schema of this name whose lock was not ours may be a live run's.
        if (driver && held_)
            (void)driver->execute(std::nullopt,
                                  "DROP SCHEMA IF EXISTS " + quoted(schema) + " CASCADE", 0);
    }

    static std::string quoted(const std::string& name) {
        std::string out = "\"";
        for (char c : name) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    }
    std::string table(const std::string& name) const { return quoted(schema) + "." + quoted(name); }

    // A session of its own in the test's schema.
    std::unique_ptr<driver::QuerySession> schema_session(bool read_only = false,
                                                         bool rows_only = false) {
        return session_in(schema, read_only, rows_only);
    }
    // A session of its own whose search path starts at `database`.
    std::unique_ptr<driver::QuerySession> session_in(const std::string& database, bool read_only,
                                                     bool rows_only) {
        driver::SessionOptions options;
        options.database = database;
        options.read_only = read_only;
        options.rows_only = rows_only;
        auto opened = driver->open_session(options);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? std::move(*opened) : nullptr;
    }

    // The driver on the server through a relay at `port` on this host, without TLS so that the
    // relay reads the bytes.
    std::shared_ptr<PostgresDriver> connect_through(std::uint16_t port) {
        ConnectSettings through = settings;
        through.host = "127.0.0.1";
        through.port = port;
        through.tls.mode = TlsMode::Disabled;
        auto relayed = connect(through);
        EXPECT_TRUE(relayed) << relayed.error().display();
        return relayed ? *relayed : nullptr;
    }

    // Runs a statement in the test's schema, expecting success.
    driver::QueryResult run(const std::string& sql,
                            std::uint64_t limit = driver::RunOptions::kNoRowLimit) {
        auto result =
            driver->execute(schema.empty() ? std::nullopt : std::optional(schema), sql, limit);
        EXPECT_TRUE(result) << sql << "\n" << (result ? "" : result.error().display());
        return result ? *result : driver::QueryResult{};
    }
    std::string scalar(const std::string& sql) {
        const auto result = run(sql);
        const auto* cell = result.first_cell();
        return cell ? driver::cell_display_text(*cell) : "<none>";
    }

    test_servers::PostgresServer server;
    ConnectSettings settings;
    std::shared_ptr<PostgresDriver> driver;
    std::string schema;
    std::unique_ptr<driver::QuerySession> holder_;  // holds the schema's lock
    bool held_ = false;
};

}  // namespace velmo::db::postgres::testing
