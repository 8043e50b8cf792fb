#pragma once

// The driver opened on the PostgreSQL test server, with a schema of its own per test (tests run in
// parallel) that is dropped afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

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
        run("DROP SCHEMA IF EXISTS " + quoted(schema) + " CASCADE");
        run("CREATE SCHEMA " + quoted(schema));
    }

    void TearDown() override {
        if (driver)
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
};

}  // namespace velmo::db::postgres::testing
