/*
 * Sends SELECTs with known values to each engine and compares the answered rows, as compact JSON
 * text, with what is expected. Text is compared because numbers would hide the difference: -0.0
 * equals 0.0, and a NaN does not equal even itself. Values that must be read back from storage are
 * written beforehand, through `run` on a server or while the file is built for SQLite and DuckDB.
 * The server tests ask for their server first and take the connection settings from it.
 */
#include "read_tools_fixture.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;

// Floats a JSON number cannot hold, and minus zero, through run_select on each engine: the
// infinities and NaN as text spelt as the engine writes them (a NaN's sign too, where the engine
// writes it), minus zero with its sign where the engine keeps it.
class FloatValues : public ReadToolsTest {
  protected:
    // Prepares tables by executing on a driver directly, since `select` would refuse these writes.
    // The id must belong to a connection already saved, as the lookup result is dereferenced at
    // once. Statements run in the order given and the first failure skips the rest, because an
    // ASSERT in a helper leaves that helper only; the test itself goes on.
    void run(const std::string& id, std::initializer_list<const char*> statements) {
        auto driver = capability::open_driver(*manager, *capability::find_connection(*manager, id));
        ASSERT_TRUE(driver) << driver.error().message;
        for (const char* sql : statements)
            ASSERT_TRUE((*driver)->execute(std::nullopt, sql, 10)) << sql;
    }

    struct Case {
        const char* sql;
        const char* rows;  // the answer's rows as compact JSON
    };
    void expect_rows(const std::string& id, std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            const auto answer = select(id, c.sql);
            ASSERT_FALSE(answer.is_error) << c.sql << ": " << answer.text;
            // In compact text a string keeps its quotes, so "NaN" sent as text and a bare number
            // cannot be confused. The form matters as well: 0.0 and 0 would differ.
            EXPECT_EQ(compact_json(answer.value["rows"]), c.rows) << c.sql;
        }
    }
};

TEST_F(FloatValues, PostgresSpellsNonFiniteValuesByItsOwnNames) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto id = postgres(pg);
    // A numeric comes as text, hence the quotes around "0.0", and it has no minus zero, so the
    // sign is lost while the decimal place stays. The float types do keep the sign, as the number
    // -0.0, though the server's own text for it is "-0".
    expect_rows(id, {
                        {"SELECT 'NaN'::float8, 'Infinity'::float8, '-Infinity'::float8",
                         R"([["NaN","Infinity","-Infinity"]])"},
                        {"SELECT 'NaN'::float4, 'Infinity'::float4, '-Infinity'::float4",
                         R"([["NaN","Infinity","-Infinity"]])"},
                        {"SELECT 'NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric",
                         R"([["NaN","Infinity","-Infinity"]])"},
                        {"SELECT '-0'::float8, '-0'::float4, 0::float8, 2.5::float8",
                         R"([[-0.0,-0.0,0.0,2.5]])"},
                        {"SELECT '-0.0'::numeric", R"([["0.0"]])"},
                        // One NaN, whatever its sign bit.
                        {"SELECT -'NaN'::float8, -'NaN'::float4, (-'NaN'::float8)::text, "
                         "(-'NaN'::float4)::text",
                         R"([["NaN","NaN","NaN","NaN"]])"},
                        // The server's own text of the same values.
                        {"SELECT 'NaN'::float8::text, 'Infinity'::float4::text, "
                         "'-Infinity'::float8::text, '-0'::float8::text",
                         R"([["NaN","Infinity","-Infinity","-0"]])"},
                    });
}

// MariaDB stores minus zero as zero and writes a computed one as "0": both come as 0.0.
TEST_F(FloatValues, MariaDbMinusZeroComesAsTheServerWritesIt) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto id = mariadb(maria);
    // The first DROP clears a table left by a run that ended early. The exponent in -0.0e0 makes
    // the literal a DOUBLE; without it MariaDB would read an exact decimal.
    run(id, {"DROP TABLE IF EXISTS ai_floats", "CREATE TABLE ai_floats (d DOUBLE, f FLOAT, n INT)",
             "INSERT INTO ai_floats VALUES (-0.0e0, -0.0e0, 1), (0.0e0, 0.0e0, 2), (2.5, 2.5, 3)"});
    // ATAN2 shows the sign that a comparison cannot: with -1 as second argument it gives pi for
    // plus zero and minus pi for minus zero, so the 1 proves that the stored sign is gone. Rows
    // are ordered by n because the first two hold equal values.
    expect_rows(id,
                {
                    {"SELECT d, f FROM ai_floats ORDER BY n", R"([[0.0,0.0],[0.0,0.0],[2.5,2.5]])"},
                    // The stored value has no sign left; the computed one writes none.
                    {"SELECT ATAN2(d, -1) > 0, CONCAT(-0.0e0, '') FROM ai_floats WHERE n = 1",
                     R"([[1,"0"]])"},
                    {"SELECT -0.0e0, 0.0e0", R"([[0.0,0.0]])"},
                });
    run(id, {"DROP TABLE ai_floats"});
}

TEST_F(FloatValues, ClickHouseSpellsNonFiniteValuesByItsOwnNames) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto id =
        save_server("ch", DbKind::ClickHouse, ch.host, ch.port, ch.user, ch.database, ch.password);
    // Each value is asked for as Float64 and, through toFloat32, as Float32, since both widths
    // must be spelt alike. Minus zero is the number -0.0 in a float column but the text "-0" from
    // toString.
    expect_rows(id, {
                        {"SELECT inf, -inf, nan", R"([["inf","-inf","nan"]])"},
                        {"SELECT toFloat32(inf), toFloat32(-inf), toFloat32(nan)",
                         R"([["inf","-inf","nan"]])"},
                        {"SELECT -0.0, toFloat32(-0.0), 0.0", R"([[-0.0,-0.0,0.0]])"},
                        {"SELECT toString(inf), toString(-inf), toString(nan), toString(-0.0)",
                         R"([["inf","-inf","nan","-0"]])"},
                        // A NaN's sign is not written.
                        {"SELECT -nan, toFloat32(-nan), toString(-nan), toString(toFloat32(-nan))",
                         R"([["nan","nan","nan","nan"]])"},
                    });
}

TEST_F(FloatValues, FileEnginesSpellNonFiniteValuesByTheirOwnNames) {
    auto lite = record("lite", DbKind::Sqlite, AiAccess::ReadOnly);
    lite.path = folder / "lite.db";
    // 9e999 is beyond the largest double, about 1.8e308, so SQLite reads it as infinity; it serves
    // here in place of a literal for it.
    make_sqlite(*lite.path,
                "CREATE TABLE f (n INTEGER, r REAL);"
                "INSERT INTO f VALUES (1, 9e999), (2, -9e999), (3, -0.0), (4, 2.5);");
    save(lite);
    // The stored -0.0 comes back as 0.0 while the literal keeps its sign: SQLite writes a whole
    // number in a REAL column as an integer, which has no minus zero.
    expect_rows(lite.id,
                {
                    {"SELECT r FROM f ORDER BY n", R"([["Inf"],["-Inf"],[0.0],[2.5]])"},
                    {"SELECT 9e999, -9e999, -0.0", R"([["Inf","-Inf",-0.0]])"},
                    {"SELECT CAST(9e999 AS TEXT), CAST(-9e999 AS TEXT)", R"([["Inf","-Inf"]])"},
                });

    auto duck = record("duck", DbKind::DuckDb, AiAccess::ReadOnly);
    duck.path = folder / "duck.duckdb";
    // Stores minus zero and a negative NaN in both widths, so the cases below can compare values
    // read from a table with those computed in the query.
    make_duckdb(*duck.path,
                "CREATE TABLE f AS SELECT -0.0::DOUBLE AS d, '-0'::REAL AS r, "
                "-'nan'::DOUBLE AS n, -'nan'::REAL AS m");
    save(duck);
    // The column n holds a negative NaN, so n is written "-nan", and -n flips the sign back and
    // gives "nan". The engine's own text for minus zero is "-0.0" here, not "-0".
    expect_rows(
        duck.id,
        {
            {"SELECT 'inf'::DOUBLE, '-inf'::DOUBLE, 'nan'::DOUBLE", R"([["inf","-inf","nan"]])"},
            {"SELECT 'inf'::REAL, '-inf'::REAL, 'nan'::REAL", R"([["inf","-inf","nan"]])"},
            {"SELECT d, r FROM f", R"([[-0.0,-0.0]])"},
            {"SELECT 'inf'::DOUBLE::VARCHAR, '-inf'::DOUBLE::VARCHAR, "
             "'nan'::DOUBLE::VARCHAR, d::VARCHAR FROM f",
             R"([["inf","-inf","nan","-0.0"]])"},
            // A NaN's sign is written.
            {"SELECT n, m, -n, n::VARCHAR, m::VARCHAR, (-n)::VARCHAR FROM f",
             R"([["-nan","-nan","nan","-nan","-nan","nan"]])"},
            {"SELECT -'nan'::DOUBLE, -'nan'::REAL", R"([["-nan","-nan"]])"},
        });
}

}  // namespace
}  // namespace velmo::mcp::testing
