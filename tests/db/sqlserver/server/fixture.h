#pragma once
// The SQL Server driver against our TDS test server: each test signs in to a database of its own
// ("velmo_<test>"), so its data and its request log are its own while other tests run.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlserver/driver.h"
#include "servers/test_servers.h"

namespace velmo::db::sqlserver::testing {

// The value, or an empty one after a failure the test has been told of.
template <typename T>
T value_of(const std::expected<T, driver::DbError>& e) {
    EXPECT_TRUE(e) << (e ? "" : e.error().display());
    return e ? *e : T{};
}

class SqlServerDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(s, test_servers::tds());
        server = s;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        database = server.database + "_" + info->name() + "_" + std::to_string(::getpid());
    }

    // The server's TLS port: Preferred encrypts everything and takes any certificate.
    ConnectParams params(std::string db = {}) const {
        ConnectParams p;
        p.host = server.host;
        p.port = static_cast<std::uint16_t>(server.tls_port);
        p.database = db.empty() ? database : db;
        p.credential = SqlLogin{server.user, server.password};
        p.tls = TlsMode::Preferred;
        p.time_limit = std::chrono::seconds(5);
        return p;
    }

    std::shared_ptr<SqlServerDriver> open(std::string db = {}) {
        auto driver = SqlServerDriver::connect(params(std::move(db)));
        EXPECT_TRUE(driver) << (driver ? "" : driver.error().display());
        return driver ? *driver : nullptr;
    }

    // What the server received for this test's database, in order: (session id, text).
    std::vector<std::pair<std::int64_t, std::string>> server_log(std::string db = {}) {
        auto client = SqlServerDriver::connect(params(db));
        std::vector<std::pair<std::int64_t, std::string>> out;
        if (!client) return out;
        auto result =
            (*client)->execute(std::nullopt, "velmo log", driver::RunOptions::kNoRowLimit);
        if (!result || !result->first_rows()) return out;
        const auto& rows = *result->first_rows();
        for (std::size_t i = 0; i < rows.row_count(); ++i)
            out.emplace_back(rows.cell(i, 0).as_int(), std::string(rows.cell(i, 1).payload()));
        return out;
    }

    // The texts of the log, without the sign-ins and the log requests themselves (nor the resets
    // of the connections that made those).
    std::vector<std::string> texts(const std::vector<std::pair<std::int64_t, std::string>>& log) {
        std::set<std::int64_t> readers;
        for (const auto& [spid, text] : log)
            if (text == "velmo log") readers.insert(spid);
        std::vector<std::string> out;
        for (const auto& [spid, text] : log)
            if (text != "[login]" && text != "velmo log" &&
                text != "SET ARITHABORT ON; SET NOCOUNT OFF; SET DATEFORMAT ymd;" &&
                !(text == "[reset]" && readers.contains(spid)))
                out.push_back(text);
        return out;
    }

    std::string scalar_text(SqlServerDriver& driver, const std::string& sql) {
        auto result = driver.execute(std::nullopt, sql, 10);
        if (!result || !result->first_cell())
            return "<" + (result ? std::string("none") : result.error().display()) + ">";
        return driver::cell_display_text(*result->first_cell());
    }

    test_servers::TdsServer server;
    std::string database;
};

}  // namespace velmo::db::sqlserver::testing
