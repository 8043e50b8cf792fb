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

}  // namespace
}  // namespace velmo::db::duckdb::testing
