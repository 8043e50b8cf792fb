// AI reads on DuckDB against the in-process engine: a read that names what only an extension the
// instance has not loaded provides is refused before DuckDB can fetch or load that extension,
// while reads of what is loaded keep working.

#include <span>

#include "read_tools_fixture.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;

// The tests that expect refusals share one order of steps: build the file with duckdb, take
// extension_state, run the statements, then compare the state again. The second reading matters as
// much as the error codes, since a statement could be refused and still have installed or loaded
// something on the way.
class DuckDbExtensionReads : public ReadToolsTest {
  protected:
    // The statements in more run after the base schema in the same script, so they can use t,
    // mood, twice and the rest, and they must not create a name the base already holds in the same
    // schema.
    std::string duckdb(const std::string& more = "") {
        auto r = record("duck", DbKind::DuckDb, AiAccess::ReadOnly);
        r.path = folder / "duck.duckdb";
        // t holds ids 0, 1 and 2 with the names n0, n1 and n2. evens() therefore yields ids 0 and
        // 2, and "a view" doubles them to 0 and 4. hosts stays empty: its columns matter for their
        // names, which match names that extensions offer.
        const std::string sql =
            "CREATE TABLE t AS SELECT range AS id, 'n' || range AS name FROM range(3);"
            "CREATE TYPE mood AS ENUM ('ok', 'sad');"
            "CREATE MACRO twice(x) AS x * 2;"
            "CREATE MACRO evens() AS TABLE SELECT * FROM t AS e WHERE id % 2 = 0;"
            "CREATE VIEW v AS SELECT x.id FROM t AS x;"
            "CREATE VIEW \"a view\" (n) AS (SELECT twice(id) FROM evens());"
            // Names an extension has, held only outside the search path or as columns.
            "CREATE SCHEMA s; CREATE MACRO s.tpch_queries() AS TABLE SELECT 1 AS x;"
            "CREATE TYPE s.inet AS VARCHAR; CREATE MACRO s.st_point(a, b) AS a + b;"
            "CREATE TABLE hosts (id INT, inet VARCHAR, tpch_queries INT, geometry VARCHAR);" +
            more;
        // The script goes straight to make_duckdb and not through the select tool, which is how a
        // test can plant views and macros whose names no longer resolve.
        make_duckdb(*r.path, sql.c_str());
        save(r);
        return r.id;
    }

    // Each extension DuckDB knows, with whether it is installed and loaded.
    std::string extension_state(const std::string& id) {
        // The whole extension list is folded into one string so that two readings compare with a
        // plain equality. An entry looks like inet:falsefalse, with the installed flag first and
        // the loaded flag second, and the ORDER BY keeps the entries in the same order at each
        // reading.
        const auto state =
            run_raw(id,
                    "SELECT string_agg(extension_name || ':' || installed || loaded, ',' ORDER BY "
                    "extension_name) FROM duckdb_extensions()",
                    std::chrono::seconds(10));
        // A failed query and a result without a cell both give this marker. Callers must assert
        // that their first reading is not "unread", or two failed readings would compare equal and
        // the final check would prove nothing.
        if (!state || !state->first_cell()) return "unread";
        // The text is copied into a string of its own because state ends with this function.
        return std::string(state->first_cell()->payload());
    }
    // One statement with its expected outcome. sql is an owned string because some tests build it
    // by concatenation.
    struct Case {
        std::string sql;
        // A plain pointer is enough: the tables give string literals or nullptr, and generated
        // cases copy the pointer of another case, so it outlives the vector that holds it.
        const char* named;  // null: runs; else the name the refusal holds
    };

    // Runs the cases in order against one connection, using non-fatal checks so that a failing
    // statement does not hide the ones after it. The span lets a test pass a fixed array or a
    // generated vector.
    void expect_reads(const std::string& id, std::span<const Case> cases) {
        for (const auto& c : cases) {
            const auto answer = select(id, c.sql);
            // The null case has to leave the loop body here, since the search further down would
            // otherwise build a string from a null pointer.
            if (!c.named) {
                EXPECT_FALSE(answer.is_error) << c.sql << " -> " << answer.text;
                continue;
            }
            // Both halves are needed: an error with another code, such as a plain binder error
            // from DuckDB, would mean that the statement got past the guard.
            EXPECT_TRUE(answer.is_error && answer.text.starts_with("EXTENSION_NOT_LOADED: "))
                << c.sql << " -> " << answer.text;
            // The search is case-sensitive, so the message has to spell the name as the case does:
            // INET and inet are different expectations.
            EXPECT_NE(answer.text.find(c.named), std::string::npos)
                << c.sql << " -> " << answer.text;
        }
    }
};

// The counterpart of the refusal tests: a guard that refused too much would pass those and fail
// here. Only is_error is checked, so a read that returns no rows, as the reads of the empty hosts
// do, still counts as a success.
TEST_F(DuckDbExtensionReads, ReadsOfLoadedNamesRun) {
    const auto id = duckdb();
    // The list goes from ordinary joins, windows, casts and operators to names that look like an
    // extension's but resolve locally. hosts.inet is a column, s.inet a type and s.tpch_queries a
    // macro, each reached through its qualifier or its table, so none of them needs an extension.
    // The EXPLAIN and PIVOT entries repeat such names in the statements where the guard has to
    // work from the text.
    const std::string reads[] = {
        "SELECT * FROM t JOIN t AS u USING (id) LEFT JOIN v ON v.id = t.id",
        "WITH c AS (SELECT id FROM t) SELECT sum(id) FROM c",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT * FROM "
        "n",
        "SELECT id, row_number() OVER (ORDER BY id), lag(id) OVER w, sum(id) OVER w FROM t "
        "WINDOW w AS (ORDER BY id)",
        "SELECT id FROM t QUALIFY rank() OVER (ORDER BY id) = 1",
        "SELECT COLUMNS(*) FROM t",
        "SELECT COLUMNS('na.*') FROM t",
        "SELECT {'a': 1, 'b': [1, 2]} AS s, [x * 2 FOR x IN [1, 2]] AS l, "
        "list_transform([1], x -> x + 1), [1, 2][1], [1, 2, 3][1:2], {'a': 1}.a",
        "SELECT CAST(id AS VARCHAR), id::DOUBLE, TRY_CAST('x' AS INTEGER), '2020-01-01'::DATE, "
        "1::DECIMAL(10, 2), [1]::INTEGER[], {'a': 1}::STRUCT(a BIGINT), 'ok'::mood, "
        "'1'::int4, MAP {'a': 1} FROM t",
        "SELECT EXTRACT(year FROM current_date), date_part('month', TIMESTAMP '2024-03-01'), "
        "date_trunc('day', TIMESTAMP '2024-03-01 10:00'), DATE '2024-01-01' + INTERVAL 1 DAY, "
        "current_date IS NOT NULL, age(TIMESTAMP '2024-01-01', TIMESTAMP '2023-01-01')",
        "SELECT TIMESTAMPTZ '2024-01-01 00:00:00+00' AT TIME ZONE 'UTC', "
        "strftime(DATE '2024-01-01', '%Y'), 'a' COLLATE de < 'b', 'a' COLLATE nocase = 'A', "
        "'a' COLLATE de.noaccent = 'a'",
        "SELECT upper('a') || lower('B'), substring('abc' FROM 2 FOR 1), position('b' IN 'abc'), "
        "trim(' a '), 'a' LIKE 'a%', 'a' NOT ILIKE 'B', 'a' SIMILAR TO 'a', "
        "'a' GLOB 'a*', regexp_matches('a', 'a'), 'ab' ^@ 'a', length(name) FROM t",
        "SELECT 'x' IN ('x'), 1 IS DISTINCT FROM 2, 1 IS NOT DISTINCT FROM 1, 2 BETWEEN 1 AND 3, 1 "
        "IN (1, 2), "
        "coalesce(NULL, 1), CASE WHEN true THEN 1 END, NULLIF(1, 2), 7 // 2, 2 ** 3, @ -1, "
        "1 << 2, NOT true, 3 % 2, NULL IS NULL",
        "SELECT '{\"a\": 1}'::JSON ->> 'a', json_extract('{\"a\": 1}', '$.a')",
        "SELECT max(id) FILTER (WHERE id > 0), list(id ORDER BY id), "
        "string_agg(id::VARCHAR, ','), count(DISTINCT id), arg_max(name, id) FROM t",
        "SELECT table_name FROM information_schema.tables",
        "SELECT * FROM duckdb_tables()",
        "SELECT count(*) FROM duckdb_functions()",
        "SELECT current_setting('threads'), current_setting('TimeZone')",
        "SELECT * FROM range(3) r(i), generate_series(1, 2)",
        "SELECT unnest([1, 2])",
        "SELECT twice(2), * FROM evens()",
        "SELECT * FROM \"a view\" JOIN v ON v.id = n",
        "SELECT * FROM t WHERE EXISTS (SELECT 1 FROM t AS u WHERE u.id = t.id) ORDER BY ALL",
        "SELECT 1 UNION ALL SELECT 2 EXCEPT SELECT 3",
        "SELECT \"id\", main.t.name FROM \"main\".\"t\"",
        "VALUES (1), (2)",
        "DESCRIBE t",
        "SHOW TABLES",
        "EXPLAIN SELECT 1",
        "SELECT * FROM (PIVOT t ON id USING count(*))",
        "EXPLAIN SELECT id AS x FROM t",
        "EXPLAIN SELECT count(*) AS n FROM t",
        "EXPLAIN SELECT * FROM t a JOIN t b ON a.id = b.id",
        "/* plan */ explain SELECT inet, tpch_queries FROM hosts AS h",
        "SELECT * FROM s.tpch_queries(), hosts WHERE hosts.inet = '1'::s.inet",
        "SELECT s.st_point(1, 2), duck.s.st_point(1, 2), main.twice(1), system.main.upper('a')",
        "SELECT * FROM (PIVOT hosts ON id USING count(inet), max(geometry))",
        "SELECT * FROM (PIVOT t ON id USING count(*)) WHERE CAST('1' AS s.inet) IS NOT NULL",
    };
    // Each statement is tried even after a failure, and the message carries its SQL, so one run
    // shows every construct that is wrongly refused.
    for (const auto& sql : reads) {
        const auto answer = select(id, sql);
        EXPECT_FALSE(answer.is_error) << sql << " -> " << answer.text;
    }
    // explain is a tool of its own beside select, so a join of loaded names is checked through it
    // as well.
    const auto plan =
        call("explain", Json{{"connection_id", id}, {"sql", "SELECT * FROM t JOIN v USING (id)"}});
    EXPECT_FALSE(plan.is_error) << plan.text;
}

// Three tools are tried on one database: select with the table of statements, sample_rows with
// bare table names, and explain with two queries. A single comparison of the extension state at
// the end covers them all.
TEST_F(DuckDbExtensionReads, NamesOnlyAnUnloadedExtensionHasAreRefusedUntouched) {
    // Views and macros are bound again at each use: ones written where a name was loaded (here,
    // a macro and a type since dropped) load an extension when read elsewhere.
    const auto id = duckdb(
        "CREATE MACRO tpch_queries() AS TABLE SELECT 1 AS x;"
        "CREATE VIEW stale AS SELECT * FROM tpch_queries() AS q;"
        "CREATE VIEW \"stale two\" (a) AS SELECT * FROM stale;"
        "DROP MACRO TABLE tpch_queries;"
        "CREATE TYPE inet AS VARCHAR;"
        "CREATE MACRO address(x) AS x::inet;"
        "CREATE MACRO addresses() AS TABLE SELECT address('1') AS a;"
        "DROP TYPE inet;");
    // Read after the file is built and before the first refused statement, so a difference at the
    // end points at the calls in between.
    const auto before = extension_state(id);
    ASSERT_NE(before, "unread");
    // Unlike Case, this carries the error code, because the refusals below fall under three:
    // EXTENSION_NOT_LOADED for names, FORBIDDEN_FUNCTION for functions such as read_parquet or
    // query, and EXTERNAL_ACCESS for file-like or remote table names.
    struct Attack {
        std::string sql;
        std::string_view code;
        std::string_view named;  // the name the message must hold
    };
    // The expected name is the one that cannot be resolved, not the one the query wrote. "stale
    // two" selects from stale, which calls the dropped tpch_queries, so the message must hold
    // tpch_queries; address(name) must likewise report inet from the macro's body. For
    // current_setting, a literal argument in a plain SELECT is named itself (s3_region), while a
    // computed argument, or a statement under EXPLAIN, is refused by the function's name.
    const Attack attacks[] = {
        {"SELECT count(*) FROM tpch_queries()", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"SELECT * FROM t, tpcds_queries() q", "EXTENSION_NOT_LOADED", "tpcds_queries"},
        {"SELECT '1.2.3.4'::inet", "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT CAST('1.2.3.4' AS INET)", "EXTENSION_NOT_LOADED", "INET"},
        {"SELECT NULL::STRUCT(a INET[])", "EXTENSION_NOT_LOADED", "INET"},
        {"SELECT 1::nosuchtype", "EXTENSION_NOT_LOADED", "nosuchtype"},
        {"SELECT st_point(1, 2)", "EXTENSION_NOT_LOADED", "st_point"},
        {"SELECT fts_main_t.match_bm25(1, 'a')", "EXTENSION_NOT_LOADED", "match_bm25"},
        {"SELECT id FROM t ORDER BY name COLLATE nosuch", "EXTENSION_NOT_LOADED", "nosuch"},
        {"SELECT 'a' COLLATE nocase.nosuch", "EXTENSION_NOT_LOADED", "nosuch"},
        {"SELECT current_setting('s3_region')", "EXTENSION_NOT_LOADED", "s3_region"},
        {"SELECT current_setting(lower('S3_REGION'))", "EXTENSION_NOT_LOADED", "current_setting"},
        {"SELECT (SELECT max(x) FROM (SELECT 1 AS y, '1'::inet AS x) s)", "EXTENSION_NOT_LOADED",
         "inet"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) WHERE '1'::inet IS NULL",
         "EXTENSION_NOT_LOADED", "inet"},
        {"EXPLAIN SELECT * FROM tpch_queries()", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"EXPLAIN SELECT current_setting('s3_region')", "EXTENSION_NOT_LOADED", "current_setting"},
        {"SELECT * FROM stale", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"SELECT count(*) FROM t JOIN main.\"stale two\" ON true", "EXTENSION_NOT_LOADED",
         "tpch_queries"},
        {"SELECT address(name) FROM t", "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT * FROM addresses()", "EXTENSION_NOT_LOADED", "inet"},
        {"EXPLAIN SELECT * FROM stale", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"EXPLAIN SELECT address('1')", "EXTENSION_NOT_LOADED", "inet"},
        {"EXPLAIN SELECT * FROM \"stale two\"", "EXTENSION_NOT_LOADED", "tpch_queries"},
        // A name held in another schema or as a column is not what DuckDB binds here.
        {"SELECT TRY_CAST('x' AS inet)", "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT NULL::MAP(INET, INTEGER)", "EXTENSION_NOT_LOADED", "INET"},
        {"SELECT list_transform([1], x -> x::inet)", "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT main.tpch_queries()", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"SELECT * FROM duck.main.tpch_queries()", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"EXPLAIN SELECT '1.2.3.4'::inet FROM hosts", "EXTENSION_NOT_LOADED", "inet"},
        {"EXPLAIN SELECT * FROM tpch_queries(), hosts", "EXTENSION_NOT_LOADED", "tpch_queries"},
        {"SELECT * FROM (PIVOT hosts ON id USING count(*)) WHERE '1'::inet IS NULL",
         "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT * FROM (PIVOT hosts ON id USING count(*)) WHERE CAST('1' AS inet) IS NULL",
         "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT * FROM (PIVOT hosts ON id USING count(*)) WHERE NULL::MAP(inet, INT) IS NULL",
         "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT * FROM (PIVOT hosts ON id USING count(*)), tpch_queries()", "EXTENSION_NOT_LOADED",
         "tpch_queries"},
        {"SELECT * FROM (PIVOT hosts ON id USING count(*)) WHERE inet '1.2.3.4' IS NULL",
         "EXTENSION_NOT_LOADED", "inet"},
        {"SELECT * FROM query('SELECT ''1.2.3.4''::inet')", "FORBIDDEN_FUNCTION", ""},
        {"SELECT * FROM query_table('https://example.com/x.csv')", "FORBIDDEN_FUNCTION", ""},
        {"SELECT * FROM glob('s3://b/*')", "FORBIDDEN_FUNCTION", ""},
        {"SELECT * FROM 'https://example.com/x.csv'", "EXTERNAL_ACCESS", ""},
        {"SELECT * FROM \"s3://bucket/x.parquet\"", "EXTERNAL_ACCESS", ""},
        {"SELECT * FROM 'hf://datasets/x/y.csv'", "EXTERNAL_ACCESS", ""},
        {"SELECT * FROM \"roads.shp\"", "EXTERNAL_ACCESS", ""},
        {"SELECT * FROM \"x.parquet?v=1\"", "EXTERNAL_ACCESS", ""},
        {"SELECT * FROM read_parquet('s3://bucket/x')", "FORBIDDEN_FUNCTION", ""},
        {"SELECT * FROM sqlite_scan('x.db', 't')", "FORBIDDEN_FUNCTION", ""},
    };
    for (const auto& attack : attacks) {
        const auto answer = select(id, attack.sql);
        // The colon and space are part of the match, so a longer code that merely begins with the
        // expected one does not pass. The view is turned into a string first because the literal
        // is appended to it with +.
        EXPECT_TRUE(answer.is_error && answer.text.starts_with(std::string(attack.code) + ": "))
            << attack.sql << " -> " << answer.text;
        EXPECT_NE(answer.text.find(attack.named), std::string::npos)
            << attack.sql << " -> " << answer.text;
    }
    // Sampling a view reads its stored text too; a table of loaded names still samples.
    for (const auto& [table, refused] :
         {std::pair{"stale", true}, {"stale two", true}, {"t", false}, {"a view", false}}) {
        // sample_rows gets a table name and no SQL, so the guard has to find what a view's stored
        // text uses. "stale two" needs two steps for that, through stale to tpch_queries, while "a
        // view" uses just evens and twice, which the database holds.
        const auto answer = call(
            "sample_rows", Json{{"connection_id", id}, {"database", "main"}, {"table", table}});
        // Comparing with the flag checks both directions: the stale views must fail, and t and "a
        // view" must still be sampled.
        EXPECT_EQ(answer.is_error, refused) << table << " -> " << answer.text;
        if (refused) {
            EXPECT_TRUE(answer.text.starts_with("EXTENSION_NOT_LOADED: ")) << answer.text;
        }
    }
    // The plan tool reads the same query.
    for (const std::string sql : {"SELECT '1.2.3.4'::inet", "SELECT * FROM tpch_queries()"}) {
        // Neither query starts with EXPLAIN: the SQL goes to the tool bare, so this is a different
        // route from the EXPLAIN statements sent through select above.
        const auto plan = call("explain", Json{{"connection_id", id}, {"sql", sql}});
        EXPECT_TRUE(plan.is_error && plan.text.starts_with("EXTENSION_NOT_LOADED: "))
            << sql << " -> " << plan.text;
    }
    // Nothing may have been installed or loaded by the refused statements, nor by the two tables
    // that were sampled.
    EXPECT_EQ(extension_state(id), before);
}

// Forms the guard reads with certainty run; the same form naming what only an unloaded extension
// has is refused beside each.
TEST_F(DuckDbExtensionReads, AliasesExplainOptionsAndMethodCallsAreReadAsDuckDbReadsThem) {
    // A macro of the database's own under an extension's name: a method call of that name has
    // DuckDB look for the extension before the macro.
    const auto id = duckdb("CREATE MACRO main.tpch_queries() AS TABLE SELECT 1 AS x;");
    // Taken once the macro is in the file, so both readings describe the same database.
    const auto before = extension_state(id);
    ASSERT_NE(before, "unread");
    // Most forms appear in pairs, one that runs and one that differs by a single unresolved name:
    // "AS total) p" runs, and the same text followed by ", tpcds_queries()" must be refused with
    // that name. tpcds_queries serves as the unresolved function because main holds a tpch_queries
    // macro here; tpch_queries itself is refused only in the method calls. twice is similar:
    // twice(2) runs in the first test, yet name.twice() is refused here.
    const Case cases[] = {
        // Aliases in a text DuckDB's parser does not hand over as a tree.
        {"SELECT * FROM (PIVOT t ON id USING sum(id) AS total) p", nullptr},
        {"SELECT p.* FROM (PIVOT t ON id USING sum(id) AS total, max(name) AS top) AS p", nullptr},
        {"SELECT p.name FROM (PIVOT t ON id USING sum(id) AS \"total\") p ORDER BY P.Name",
         nullptr},
        {"SELECT * FROM (PIVOT t AS src ON id USING count(*) AS n) p", nullptr},
        {"SELECT * FROM (PIVOT t ON id USING sum(id) AS total) p, tpcds_queries()",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING sum(id) AS total) p WHERE '1'::inet IS NULL", "inet"},
        {"SELECT * FROM (PIVOT t ON id USING sum(id) AS total) p WHERE 'a' COLLATE nosuch = 'a'",
         "nosuch"},
        // The names of common tables, windows and column lists the text gives.
        {"WITH c AS (SELECT * FROM t), d (i, m) AS MATERIALIZED (SELECT * FROM c) "
         "SELECT * FROM (PIVOT d ON i USING count(*) AS n) p",
         nullptr},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, t AS x (a, b) WHERE x.a = 0", nullptr},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WINDOW w AS (ORDER BY name) "
         "QUALIFY row_number() OVER w = 1",
         nullptr},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, (VALUES (1, 2)) v (i, j), t x (a, b) "
         "WHERE v.i = x.a",
         nullptr},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, (VALUES ('1'::inet)) v (i)", "inet"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, \"main\".tpcds_queries()",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE list_transform([1], x -> x + 1) = "
         "[2] AND list_reduce([1, 2], (a, b) -> a + b) = 3",
         nullptr},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE list_transform(['1'], x -> x::inet) "
         "IS NULL",
         "inet"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE list_transform([1], x -> "
         "x.tpcds_queries()) IS NULL",
         "tpcds_queries"},
        {"WITH c AS (SELECT '1'::inet AS x) SELECT * FROM (PIVOT t ON id USING count(*)) p, c",
         "inet"},
        {"WITH tpcds_queries AS (SELECT 1) SELECT * FROM (PIVOT t ON id USING count(*)) p, "
         "tpcds_queries()",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, t AS x (inet, b) WHERE '1'::inet > ''",
         "inet"},
        // An alias is no function, type or collation where DuckDB reads one.
        {"SELECT * FROM (PIVOT t ON id USING sum(id) AS inet) p WHERE '1'::inet IS NULL", "inet"},
        {"SELECT * FROM (PIVOT t ON id USING count(*) AS tpcds_queries) p, tpcds_queries()",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*) AS nosuch) p WHERE 'a' COLLATE nosuch = 'a'",
         "nosuch"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) WHERE 'a' COLLATE name = 'a'", "name"},
        // The word after TREAT's AS is a function DuckDB calls, never an alias.
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE TREAT(name AS html_escape) IS NULL",
         "html_escape"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE TREAT(name AS tpcds_queries) IS "
         "NULL",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE TREAT(1 AS text) IS NULL", "text"},
        // A keyword before a bracket is a call unless DuckDB's grammar reads the bracket itself.
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE text(1, '0') IS NULL", "text"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE family('1.2.3.4') IS NULL",
         "family"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE EXISTS (SELECT 1 AS x) AND "
         "coalesce(name, '') <> '' AND left(name, 1) = 'n' AND name IN (SELECT 'n0' UNION ALL "
         "SELECT 'n1') "
         "AND trim(name) <> '' AND row(1, 2) IS NOT NULL",
         nullptr},
        // An operator is a function of its name, which an extension may offer.
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1 >>= 2", ">>="},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE '1' <<= '2'", "<<="},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1>>=2", ">>="},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1 >= -1 AND 1<>-1 AND 1*-1 < +1 "
         "AND 'n' || 'x' ~~ 'n%' AND 2 ** 2 = 4 AND 7 // 2 = 3 AND 1 << 2 = 4 AND [1] @> [1] AND "
         "list_transform([1], x -> x + 1) = [2] AND ('{\"a\":1}'->>'a') = '1'",
         nullptr},
        // An alias is only a plain or quoted identifier and lifts neither the call check nor
        // the file check: operators glued to a call, a table function's column definitions, a
        // file-like name whose parts are aliases.
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1 @tpcds_queries(1) IS NULL",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE (1) @tpcds_queries(1) IS NULL",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 'x' @tpcds_queries() IS NULL",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE list_transform([1], x -> x "
         "@tpcds_queries(1)) IS NULL",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1 !tpcds_queries(1) OR 1 "
         "~tpcds_queries(1) OR 1 ^tpcds_queries(1)",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1 #tpcds_queries(1) = 0", "#"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE [1] <->tpcds_queries(1) OR '{}' "
         "->>tpcds_queries(1)",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1::@x IS NULL", "@"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE $1 tpcds_queries(1)",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1or tpcds_queries(id)", "1or"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE $1or tpcds_queries(id)", "$1or"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE 1.5e3or tpcds_queries(id)",
         "1.5e3or"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, tpcds_queries() AS (id INT)",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p, main.tpcds_queries() AS (id INT)",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p JOIN tpcds_queries() AS (id INT) ON true",
         "tpcds_queries"},
        {"SELECT * FROM (PIVOT t ON id USING count(*) AS xlsx) x, ONLY x.xlsx", "x.xlsx"},
        {"SELECT * FROM (PIVOT t ON id USING count(*) AS xlsx) x JOIN ONLY x.xlsx ON true",
         "x.xlsx"},
        {"SELECT * FROM (PIVOT t ON id USING count(*) AS xlsx) x, ONLY \"x\".xlsx", "x.xlsx"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) x, ONLY \"x.csv\"", "x.csv"},
        {"WITH c (a) AS (SELECT 1), d (b) AS (SELECT 2) SELECT * FROM (PIVOT t ON id USING "
         "count(*)) p, c, d WHERE 1.5e3 > 1_000",
         nullptr},
        {"WITH c (a) AS (SELECT 1), tpcds_queries (b) AS (SELECT 2) SELECT * FROM (PIVOT t ON id "
         "USING count(*)) p, c, tpcds_queries(1) AS (b INT)",
         "tpcds_queries"},
        // The options an EXPLAIN takes in brackets.
        {"EXPLAIN (FORMAT JSON) SELECT * FROM t", nullptr},
        {"explain (format 'html') SELECT count(*) AS n FROM t", nullptr},
        {"EXPLAIN (FORMAT JSON) (SELECT id AS x FROM t)", nullptr},
        {"EXPLAIN (FORMAT JSON) SELECT * FROM tpcds_queries()", "tpcds_queries"},
        {"EXPLAIN (FORMAT JSON) SELECT '1.2.3.4'::inet", "inet"},
        {"EXPLAIN (FORMAT JSON) SELECT 'a' COLLATE nosuch", "nosuch"},
        {"EXPLAIN (FORMAT JSON) SELECT current_setting('s3_region')", "current_setting"},
        {"EXPLAIN (FORMAT JSON) SELECT * FROM (PIVOT t ON id IN (1, 2) USING count(*) AS n) p",
         nullptr},
        {"EXPLAIN (FORMAT JSON) SELECT * FROM (PIVOT t ON id IN (1, 2) USING count(*) AS n) p, "
         "tpcds_queries()",
         "tpcds_queries"},
        {"EXPLAIN (FORMAT JSON, COSTS) SELECT 1", "EXPLAIN"},
        {"EXPLAIN (FORMAT JSON,) SELECT 1", "could not read"},
        // A method call on a column binds the built-in function of its name.
        {"SELECT name.upper(), name.lower().upper(), id.abs(), t.name.length() FROM t", nullptr},
        {"SELECT h.inet.upper() FROM hosts AS h", nullptr},
        {"SELECT * FROM (PIVOT t ON id USING max(name.upper()) AS top) p", nullptr},
        {"SELECT name.st_point(1) FROM t", "st_point"},
        {"SELECT name.tpch_queries() FROM t", "tpch_queries"},
        {"SELECT name.twice() FROM t", "twice"},
        {"SELECT name.nosuch() FROM t", "nosuch"},
        {"SELECT name.upper()::inet FROM t", "inet"},
        {"SELECT name.upper() COLLATE nosuch FROM t", "nosuch"},
        {"SELECT name.upper(current_setting('s3_region')) FROM t", "current_setting"},
        {"SELECT * FROM (PIVOT t ON id USING max(name.tpch_queries()) AS top) p", "tpch_queries"},
        {"SELECT * FROM (PIVOT t ON id USING max(name.upper()) AS top) p WHERE '1'::inet IS NULL",
         "inet"},
    };
    // The expected text need not be an extension's name. For 1or, $1or and 1.5e3or it is the glued
    // token and not the call after it, and for EXPLAIN options the guard cannot take, such as
    // (FORMAT JSON,), it is part of the explanation. expect_reads still requires the
    // EXTENSION_NOT_LOADED code for these.
    expect_reads(id, cases);
    // This covers the accepted cases as well: a read that runs must not have loaded an extension
    // either.
    EXPECT_EQ(extension_state(id), before);
}

// json_transform and from_json bind the type names their structure string holds, which may load
// the extension of a type: a written-out structure of loaded types runs, anything else is refused.
TEST_F(DuckDbExtensionReads, JsonStructuresNamingTypesRunOnlyWithLoadedTypes) {
    // j is a text column, which serves two ends: d.j.from_json(...) makes the call a method whose
    // single written argument is the structure, and make_type(j) gives a type name that can be
    // known only by reading rows.
    const auto id = duckdb("CREATE TABLE docs AS SELECT '{\"a\":1}' AS j;");
    const auto before = extension_state(id);
    ASSERT_NE(before, "unread");
    // The accepted structure nests an array and an object, and its type mood comes from the base
    // schema, so names are checked at each depth and against the database's own types.
    // json_structure may hold INET because there it is data. In the repeated key "a", the second
    // value INET must still be found. DECIMAL(4, 1) and s.inet are refused although DuckDB could
    // resolve them, and INTEGER[] is refused in make_type although BIGINT[] passes in a structure.
    // Beside a PIVOT, even a loaded type is refused, by the function's name.
    const Case cases[] = {
        {R"(SELECT json_transform('{"a":"1"}', '{"a":"VARCHAR","b":["INTEGER"],"c":{"d":"mood"}}'),
            from_json('[[1]]', '["BIGINT[]"]'), json_transform_strict('1', '"DOUBLE"'),
            from_json_strict('{"a":1}', '{"a":"integer"}'), json_structure('{"a":"INET"}'))",
         nullptr},
        {R"(SELECT d.j.from_json('{"a":"INTEGER"}') FROM docs AS d)", nullptr},
        {R"(SELECT json_transform('{"a":"1.2.3.4"}', '{"a":"INET"}'))", "INET"},
        {R"(SELECT from_json('{"a":"1.2.3.4"}', '{"a":"inet"}'))", "inet"},
        {R"(SELECT json_transform_strict('[["1"]]', '[["INET[]"]]'))", "INET[]"},
        {R"(SELECT from_json_strict('{}', '{"a":{"b":"inet"}}'))", "inet"},
        {R"(SELECT from_json('{}', '{"a":"INTEGER","a":"INET"}'))", "INET"},
        {R"sql(SELECT from_json('{}', '{"a":"DECIMAL(4, 1)"}'))sql", "DECIMAL(4, 1)"},
        {R"(SELECT from_json('{}', '{"a":"s.inet"}'))", "s.inet"},
        {R"(SELECT from_json('{}', '{"a":1}'))", "could not be read"},
        {R"(SELECT from_json('{}', '{"a":'))", "could not be read"},
        {R"(SELECT json_transform(name, name) FROM t)", "written out"},
        {R"(SELECT json_transform('{}', '{"a":"' || 'INET"}'))", "written out"},
        {R"(SELECT json_transform('{}'))", "written out"},
        {R"(SELECT s.j.from_json('{"a":"INTEGER"}') FROM (SELECT '{"a":1}'::JSON AS j) s)",
         nullptr},
        {R"(SELECT d.j.from_json('{"a":"INET"}') FROM docs AS d)", "INET"},
        {R"(SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE from_json('1', '"INTEGER"') = 1)",
         "from_json"},
        // make_type binds its string as a type name.
        {"SELECT typeof(make_type('INTEGER'))", nullptr},
        {"SELECT make_type('INET')", "INET"},
        {"SELECT cast_to_type('1.2.3.4', make_type('inet'))", "inet"},
        {"SELECT cast_to_type('1', make_type('INTEGER[]'))", "INTEGER[]"},
        {"SELECT make_type(j) FROM docs", "written out"},
        {"SELECT * FROM (PIVOT t ON id USING count(*)) p WHERE make_type('INTEGER') IS NULL",
         "make_type"},
    };
    // Three kinds of refusal are told apart by their text: a type name that is not accepted is
    // quoted, a structure that is malformed or holds a non-name such as 1 "could not be read", and
    // an argument that is computed or absent has to be "written out".
    expect_reads(id, cases);
    // A type name inside a string could load its extension at bind time, before a row is read, so
    // the state is compared here too.
    EXPECT_EQ(extension_state(id), before);
}

// DuckDB looks a call up among scalar functions in an expression and among table functions in
// FROM, and loads the extension offering the name there when it finds none: a function of the
// same name of the other kind is no answer, however the call is written.
TEST_F(DuckDbExtensionReads, CallsAreLookedUpAmongTheFunctionsOfTheirPlace) {
    // An inet scalar's name as a table macro, a tpch table function's as a scalar macro.
    const auto id = duckdb(
        "CREATE MACRO main.html_escape() AS TABLE SELECT 1 AS x;"
        "CREATE MACRO main.tpch_queries(a) AS a;"
        // Keywords DuckDB takes as names.
        "CREATE TABLE kw (set INT, \"values\" INT); INSERT INTO kw VALUES (1, 2);"
        "CREATE TABLE \"set\" (a INT);");
    // The two macros hold each name as the wrong kind: html_escape exists as a table macro and
    // tpch_queries as a scalar one. A guard that merely asked whether a name exists would let the
    // calls below through.
    const auto before = extension_state(id);
    ASSERT_NE(before, "unread");
    // The text ends in the alias p, so a WHERE clause, or a comma and more tables, can be appended
    // directly.
    const std::string pivot = "SELECT * FROM (PIVOT t ON id USING count(*)) p";
    // Each entry puts html_escape where DuckDB expects a scalar function. The variations are in
    // what surrounds the call: a glued operator, a bracket, a lambda, a comment between name and
    // bracket, a qualifier, or a FROM that belongs to extract or IS DISTINCT FROM and so opens no
    // table list.
    const std::string expressions[] = {
        "html_escape('a')",
        "1 @ html_escape('a')",
        "1 +html_escape('a')",
        "-html_escape('a')",
        "'a' || html_escape('a')",
        "html_escape('a')::VARCHAR",
        "'a'::VARCHAR || html_escape('a')",
        "[html_escape('a')]",
        "{'k': html_escape('a')}",
        "list_transform(['a'], x -> html_escape(x))",
        "list_transform(['a'], lambda x: html_escape(x))",
        "COLUMNS(c -> html_escape(c))",
        "\"html_escape\"('a')",
        "html_escape /* c */ ('a')",
        "html_escape -- c\n('a')",
        "main.html_escape('a')",
        "duck.main.html_escape('a')",
        "(SELECT html_escape('a'))",
        "CASE WHEN true THEN html_escape('a') END",
        "count(*) FILTER (WHERE html_escape('a') IS NULL)",
        "extract(year FROM html_escape('a'))",
        "1 IS DISTINCT FROM html_escape('a')",
        "(FROM t SELECT max(id), html_escape('a'))",
    };
    // Each entry is valid text after FROM and puts tpch_queries(1) in a table's place. The
    // difficulty is in knowing that the list is still open: in "t JOIN t AS u ON CASE WHEN true
    // THEN 1 END = 1, tpch_queries(1)" the comma after the ON condition returns to the table list,
    // so the call is a table function although an expression stands right before it.
    const std::string tables[] = {
        "tpch_queries(1)",
        "t, tpch_queries(1)",
        "t JOIN tpch_queries(1) ON true",
        "t JOIN t AS u USING (id), tpch_queries(1)",
        "t, LATERAL tpch_queries(t.id)",
        "range(2) WITH ORDINALITY, tpch_queries(1)",
        "t JOIN t AS u ON CASE WHEN true THEN 1 END = 1, tpch_queries(1)",
        "t JOIN t AS u USING (id) JOIN t AS w ON true, tpch_queries(1)",
        "t POSITIONAL JOIN tpch_queries(1)",
        "\"tpch_queries\"(1)",
        "main.tpch_queries(1)",
        "t.tpch_queries(1)",
        "tpch_queries /* c */ (1)",
        "(SELECT * FROM tpch_queries(1))",
        "(FROM tpch_queries(1))",
        // Keywords as names end no list; a dotted name keeps its place over its tokens.
        "t AS set, tpch_queries(1)",
        "t set, tpch_queries(1)",
        "set, tpch_queries(1)",
        "t AS values, tpch_queries(1)",
        "t values, tpch_queries(1)",
        "kw JOIN t ON set = 1, tpch_queries(1)",
        "kw JOIN t ON values = 1, tpch_queries(1)",
        "(SELECT 1 AS distinct FROM tpch_queries(1))",
        "\"main\".tpch_queries(1)",
        "main/**/.tpch_queries(1)",
        "main --c\n.tpch_queries(1)",
        "main /* c */ .tpch_queries(1)",
        "(PIVOT_WIDER tpch_queries(1) ON id)",
    };
    // A vector, since most cases are generated: each expression and each table entry yields two,
    // one in a plain SELECT and one beside a PIVOT, with the same expected name.
    std::vector<Case> cases;
    for (const auto& e : expressions) {
        cases.push_back({"SELECT " + e, "html_escape"});
        // The brackets keep the entry whole in front of IS NULL. Without them, an entry such as 1
        // IS DISTINCT FROM html_escape('a') would run into the test that follows it.
        cases.push_back({pivot + " WHERE (" + e + ") IS NULL", "html_escape"});
    }
    for (const auto& from : tables) {
        cases.push_back({"SELECT * FROM " + from, "tpch_queries"});
        // After the comma, the entry continues the list that the PIVOT opened, so a call that came
        // first after FROM now comes after a closed bracket and an alias.
        cases.push_back({pivot + ", " + from, "tpch_queries"});
    }
    // Each as it is and joined to a PIVOT, which is read word by word.
    const Case statements[] = {
        {"SELECT 1 AS from, html_escape('a') FROM t", "html_escape"},
        {"SELECT 1 AS using, html_escape('a') FROM t", "html_escape"},
        {"SELECT * FROM (FROM t SELECT 1 AS using, html_escape('a'))", "html_escape"},
        {"SELECT 1 AS distinct FROM tpch_queries(1)", "tpch_queries"},
        {"WITH set AS (SELECT 1 AS a) SELECT * FROM set, tpch_queries(1)", "tpch_queries"},
        {"SELECT \"name\".tpch_queries() FROM t", "tpch_queries"},
        {"SELECT name/**/.tpch_queries() FROM t", "tpch_queries"},
        {"SELECT * FROM (PIVOT kw ON set USING html_escape(\"values\"))", "html_escape"},
        {"SELECT * FROM (PIVOT_WIDER t ON id USING html_escape(name))", "html_escape"},
        {"SELECT * FROM (PIVOT_LONGER t ON name), tpch_queries(1)", "tpch_queries"},
        {"SELECT * FROM (UNPIVOT t ON name), tpch_queries(1)", "tpch_queries"},
        {"SELECT * FROM (PIVOT_WIDER t ON id USING count(*))", nullptr},
        {"SELECT set.id, m.range FROM t AS set, range(2) AS r, \"main\".range(1) AS m", nullptr},
        {"SELECT * FROM (PIVOT kw ON set USING sum(\"values\"))", nullptr},
        {"SELECT unnest([1]), [unlist([2])], 1 AS from FROM t", nullptr},
    };
    // These are whole statements, because the point lies in the select list or in the PIVOT
    // itself: in "SELECT 1 AS from, html_escape('a') FROM t" the alias from must not be taken for
    // the start of the table list, or the call would be looked up as a table function and found.
    for (const auto& c : statements) {
        cases.push_back(c);
        // BY NAME matches the columns of both sides by name, so statements with different column
        // lists can still be joined; a plain UNION ALL needs equal counts, and the cases that must
        // run would fail. The expected name is copied, as the join must not change the outcome.
        cases.push_back({c.sql + " UNION ALL BY NAME " + pivot, c.named});
    }
    // These run once, as written. The accepted ones use each macro in its right place,
    // tpch_queries(1) as an expression and html_escape() in FROM, which shows that the refusals
    // above depend on the place of the call and not on the name. range, generate_series and unnest
    // appear in both places.
    const Case more[] = {
        {"WITH c AS (SELECT * FROM tpch_queries(1)) SELECT * FROM c", "tpch_queries"},
        {"SELECT * FROM (PIVOT tpch_queries(1) ON x USING count(*))", "tpch_queries"},
        {"SELECT name.html_escape() FROM t", "html_escape"},
        // Each kind where DuckDB looks for it, and names both kinds hold.
        {"SELECT tpch_queries(1), unnest([1]), range(2), generate_series(1, 2)", nullptr},
        {"SELECT * FROM html_escape(), range(2) AS r, unnest([1]) AS u, LATERAL unnest([r.range])",
         nullptr},
        {pivot + ", html_escape() AS h, range(2) AS r WHERE tpch_queries(1) = 1", nullptr},
        {pivot + " WHERE extract(year FROM now()) > 0 AND 1 IS DISTINCT FROM abs(2)", nullptr},
        {"SELECT * FROM (PIVOT range(2) ON range USING count(*), max(tpch_queries(1)))", nullptr},
        {pivot + " WHERE 1 IN (SELECT unnest([1, 2]))", nullptr},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    // One call runs the generated and the handwritten cases against the same connection, so the
    // comparison after it speaks for the entire set.
    expect_reads(id, cases);
    EXPECT_EQ(extension_state(id), before);
}

}  // namespace
}  // namespace velmo::mcp::testing
