// Literals the grid copies read back from the real server as the values they were built from.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cmath>
#include <limits>
#include <string>

#include "db/sql/sql_literal.h"
#include "servers/test_servers.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;

class PostgresLiteral : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        const std::string port = std::to_string(pg.port);
        const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
        const char* values[] = {
            pg.host.c_str(),     port.c_str(), pg.user.c_str(), pg.password.c_str(),
            pg.database.c_str(), "require",    nullptr};
        connection_ = PQconnectdbParams(keys, values, 0);
        ASSERT_EQ(PQstatus(connection_), CONNECTION_OK) << PQerrorMessage(connection_);
    }
    void TearDown() override {
        if (connection_) PQfinish(connection_);
    }
    // The server's own text of `SELECT <expression>`.
    std::string select_text(const std::string& expression) {
        PGresult* result = PQexec(connection_, ("SELECT " + expression).c_str());
        std::string text = PQresultStatus(result) == PGRES_TUPLES_OK
                               ? std::string(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0))
                               : "error: " + std::string(PQresultErrorMessage(result));
        PQclear(result);
        return text;
    }
    PGconn* connection_ = nullptr;
};

TEST_F(PostgresLiteral, TextsReadBackUnchanged) {
    for (const std::string text : {"plain", "O'Brien", "a\\b", "\\x41", "line\nfeed\ttab\rcr", "''",
                                   "Grüße 東京 🎉", "", "$$dollar$$", "E'not an escape'"}) {
        const std::string literal =
            sql_literal_text(driver::kDialectPostgres, CellValue::from_text(text));
        EXPECT_EQ(select_text(literal), text) << literal;
    }
}

TEST_F(PostgresLiteral, NumbersBytesAndSpecialFloats) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        CellValue value;
        const char* cast;
        std::string text;
    };
    const Case cases[] = {
        {CellValue::from_int(std::numeric_limits<std::int64_t>::min()), "::bigint",
         "-9223372036854775808"},
        {CellValue::from_float(0.1), "::float8", "0.1"},
        {CellValue::from_float(1e16), "::float8", "1e+16"},
        {CellValue::from_float(-1.5e-7), "::float8", "-1.5e-07"},
        {CellValue::from_float(inf), "::float8", "Infinity"},
        {CellValue::from_float(-inf), "::float8", "-Infinity"},
        {CellValue::from_float(std::nan("")), "::float8", "NaN"},
        {CellValue::from_bytes(std::string_view("\x00\xab\x0f", 3)), "::bytea", "\\x00ab0f"},
        {CellValue::from_date_time("2024-05-01 10:00:00"), "::timestamp", "2024-05-01 10:00:00"},
    };
    for (const auto& c : cases) {
        const std::string literal = sql_literal_text(driver::kDialectPostgres, c.value);
        EXPECT_EQ(select_text("(" + literal + ")" + c.cast), c.text) << literal;
    }
}

}  // namespace
}  // namespace velmo::db::sql
