#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/splitter.h"
#include "duckdb_fixture.h"

namespace velmo::db::duckdb {
namespace {

using testing::DuckDbFixture;

class DuckDbStatementSplitTest : public DuckDbFixture {};

// The split keeps a piece exactly where DuckDB's own parser reads a statement: it drops a vertical
// tab at either end and a piece of only Unicode white space, even of what it reads in a name.
TEST_F(DuckDbStatementSplitTest, CountsThePiecesTheEngineReads) {
    run("CREATE TABLE t (x INTEGER)");
    const std::string_view texts[] = {
        "SELECT 1\v",
        "\vSELECT 1",
        "SELECT 1; \v",
        "SELECT 1;\xE2\x80\xA8",
        "SELECT 1;\xC2\x85",
        "SELECT 1;\xE1\x9A\x80",
        "SELECT 1;\xE2\x80\xA9;\xC2\xA0\xE3\x80\x80",
        "SELECT 1;\xE2\x80\xA8;SELECT 2",
        "SELECT 1 FROM t\v;\vSELECT 2",
    };
    for (const std::string_view text : texts) {
        const auto engine = driver_->count_statements(std::string(text));
        ASSERT_TRUE(engine) << text;
        const auto split = sql_split::split_statements(driver::kDialectDuckDb, text, ";", true);
        EXPECT_EQ(split.statements.size(), *engine) << text;
    }
}

}  // namespace
}  // namespace velmo::db::duckdb
