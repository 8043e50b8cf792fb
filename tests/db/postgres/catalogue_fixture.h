/*
 * Opens a libpq connection, creates a schema and puts it on the search path, so that unqualified
 * names in a test's SQL land there. Tests then work through exec, exec_quiet and scalar, which
 * differ in how they treat a failure. Schema names and closing statements are collected while the
 * test runs, and TearDown works through both lists before it closes the connection.
 */
#pragma once

// A connection to the PostgreSQL test server with a schema of its own for each test (tests run in
// parallel), dropped again afterwards.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <string>

#include "servers/test_servers.h"

namespace velmo::db::postgres::testing {

// The server is taken by value, so another database name changes only this copy. The connection is
// returned even if it failed: the caller checks PQstatus and must call PQfinish either way.
inline PGconn* open_test_connection(test_servers::PostgresServer server,
                                    const std::string& database = {}) {
    if (!database.empty()) server.database = database;
    std::string port = std::to_string(server.port);
    // The two arrays are paired by position and both end with a null pointer. They hold bare
    // pointers, so port has to be a named string that outlives the connect call.
    const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
    const char* values[] = {server.host.c_str(),
                            port.c_str(),
                            server.user.c_str(),
                            server.password.c_str(),
                            server.database.c_str(),
                            "require",
                            nullptr};
    PGconn* connection = PQconnectdbParams(keys, values, 0);
    // Without this, libpq prints notices to stderr, such as those of a DROP ... CASCADE.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    return connection;
}

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        server_ = pg;
        connection = open_test_connection(pg);
        // If this fails, the test body is skipped but TearDown still runs and frees the failed
        // connection.
        ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        schema = fresh_schema_name(info->name());
        exec("CREATE SCHEMA " + quoted(schema));
        exec("SET search_path TO " + quoted(schema));
    }

    void TearDown() override {
        if (connection == nullptr) return;
        for (const std::string& name : schemas_)
            exec_quiet("DROP SCHEMA IF EXISTS " + quoted(name) + " CASCADE");
        for (const std::string& statement : cleanup_) exec_quiet(statement);
        PQfinish(connection);
        connection = nullptr;
    }

    // A schema name no other test uses; dropped at the end of the test.
    std::string fresh_schema_name(const std::string& stem) {
        static int counter = 0;
        // The process id separates parallel processes, the counter separates names within one. The
        // stem is cut to 30 characters to stay below PostgreSQL's limit of 63 bytes, beyond which
        // names are truncated. With process 412, the stem a/b gives pgcat_a_b_412_1 as the first
        // name.
        std::string name = "pgcat_" + stem.substr(0, 30) + "_" + std::to_string(getpid()) + "_" +
                           std::to_string(++counter);
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        schemas_.push_back(name);
        return name;
    }

    static std::string quoted(const std::string& name) {
        std::string out = "\"";
        for (char c : name) {
            // A quote inside a name is doubled, so a"b becomes "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    }

    void exec(const std::string& sql) {
        PGresult* result = PQexec(connection, sql.c_str());
        ExecStatusType status = PQresultStatus(result);
        // Not a fatal check, so the result is still cleared below and the test goes on.
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            << sql << "\n"
            << PQresultErrorMessage(result);
        PQclear(result);
    }

    void exec_quiet(const std::string& sql) { PQclear(PQexec(connection, sql.c_str())); }

    std::string scalar(const std::string& sql) {
        PGresult* result = PQexec(connection, sql.c_str());
        std::string out;
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
            // Copied before PQclear, which frees the memory behind the pointer. An SQL NULL also
            // reads as an empty string here.
            out = PQgetvalue(result, 0, 0);
        } else {
            ADD_FAILURE() << sql << "\n" << PQresultErrorMessage(result);
        }
        PQclear(result);
        return out;
    }

    // The test schema as an SQL expression of its oid.
    std::string schema_oid_sql() const { return "'" + quoted(schema) + "'::regnamespace"; }

    // Runs when the test ends, after the schemas are dropped (roles, for instance).
    void on_teardown(std::string statement) { cleanup_.push_back(std::move(statement)); }

    // A second connection of the test's own, closed by the caller.
    PGconn* second_connection(const std::string& database = {}) {
        return open_test_connection(server_, database);
    }

    PGconn* connection = nullptr;
    std::string schema;

  private:
    test_servers::PostgresServer server_;
    std::vector<std::string> schemas_;
    std::vector<std::string> cleanup_;
};

}  // namespace velmo::db::postgres::testing
