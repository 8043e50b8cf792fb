// The check run before AI work on DuckDB, asked directly: statements DuckDB's parser hands over
// only as text are read word by word only where they are reads or row changes.

#include "duckdb_fixture.h"

namespace velmo::db::duckdb::testing {
namespace {

class DuckDbUnloadedCode : public DuckDbFixture {};

// A definition names its types where no cast marks them, so a column called like an extension's
// type would pass for it: such a statement is refused whole, naming its kind.
TEST_F(DuckDbUnloadedCode, DefinitionsReadOnlyAsTextAreRefused) {
    run("CREATE TABLE hosts (id INT, inet VARCHAR)");
    struct Case {
        const char* sql;
        const char* refusal;  // a part of the refusal, or null where none
    };
    const Case cases[] = {
        {"ALTER TABLE hosts ALTER inet TYPE inet", "ALTER statement"},
        {"ALTER TABLE hosts ADD COLUMN addr inet", "ALTER statement"},
        {"/* a note */ alter table hosts alter inet type inet", "ALTER statement"},
        {"UPDATE hosts SET id = 2 WHERE inet = 'x'", nullptr},
        {"INSERT INTO hosts (id, inet) VALUES (1, 'x')", nullptr},
        {"UPDATE hosts SET inet = '1'::inet", "inet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto refusal = driver_->refuse_unloaded_code(c.sql);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        }
    }
}

// A row change is read word by word: a keyword that names a table, an alias or a column ends no
// FROM or USING list, and a dotted name written over several tokens keeps its place, so a table
// function after it is looked up among table functions, not the scalar macro of its name.
TEST_F(DuckDbUnloadedCode, RowChangesLookCallsUpInTheirPlace) {
    run("CREATE TABLE kw (set INT, \"values\" INT)");
    run("CREATE MACRO tpch_queries(a) AS a");
    struct Case {
        const char* sql;
        bool refused;
    };
    const Case cases[] = {
        {"DELETE FROM kw USING kw AS set, tpch_queries(1) WHERE kw.set = 1", true},
        {"DELETE FROM kw USING kw set, tpch_queries(1) WHERE kw.set = 1", true},
        {"UPDATE kw SET set = 1 FROM kw AS set, tpch_queries(1)", true},
        {"UPDATE kw SET set = 1 FROM kw AS values, tpch_queries(1)", true},
        {"UPDATE kw SET set = 1 FROM kw AS k JOIN kw AS j ON j.set = 1, tpch_queries(1)", true},
        {"DELETE FROM kw USING main/**/.tpch_queries(1) WHERE kw.set = 1", true},
        {"DELETE FROM kw USING main --c\n.tpch_queries(1) WHERE kw.set = 1", true},
        {"UPDATE kw SET set = 1 FROM kw AS k, \"main\".tpch_queries(1)", true},
        {"UPDATE kw SET set = 1 FROM kw AS k, main./**/\"tpch_queries\"(1)", true},
        {"INSERT INTO kw SELECT 1 AS distinct, 2 FROM tpch_queries(1)", true},
        {"INSERT INTO kw SELECT \"set\".tpch_queries(), 2 FROM kw AS \"set\"", true},
        {"DELETE FROM kw WHERE set IN (SELECT unnest([1, 2]))", false},
        {"INSERT INTO kw FROM unnest([1]) u(a), unnest([2]) w(b)", false},
        {"UPDATE kw SET set = 1, \"values\" = abs(2) FROM kw AS set, range(2) AS r", false},
        {"INSERT INTO kw SELECT 1, 2 WHERE 1 IS NOT DISTINCT FROM abs(1)", false},
        // A table named update takes an alias set like any other.
        {"WITH update AS (SELECT 1 AS a) INSERT INTO kw SELECT 1, 2 FROM update set, "
         "tpch_queries(1)",
         true},
        {"WITH update AS (SELECT 1 AS a) INSERT INTO kw SELECT 1, 2 FROM UPDATE /* c */\n SET, "
         "tpch_queries(1)",
         true},
        {"WITH update AS (SELECT 1 AS a) DELETE FROM kw USING update set, tpch_queries(1)", true},
        {"WITH update AS (SELECT 1 AS a) UPDATE kw SET \"set\" = 1 FROM update set, "
         "tpch_queries(1)",
         true},
        {"INSERT INTO kw VALUES (1, 2) ON CONFLICT DO UPDATE SET \"values\" = abs(2)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto refusal = driver_->refuse_unloaded_code(c.sql);
        EXPECT_EQ(refusal.has_value(), c.refused) << refusal.value_or("");
        if (refusal && c.refused) {
            EXPECT_NE(refusal->find("tpch_queries"), std::string::npos) << *refusal;
        }
    }
}

}  // namespace
}  // namespace velmo::db::duckdb::testing
