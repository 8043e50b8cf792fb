// A zoned DateTime written back on the current engine: bound as a parameter and, as old servers
// get it, inlined, both read in the column's zone.

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/statements.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;
using driver::FilterOperator;

TEST(ClickHouseEngineZonedValues, BoundAndInlinedDateTimesReadInTheColumnsZone) {
    auto shared = test_chdb::Engine::shared();
    if (!shared) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << shared.error();
        GTEST_SKIP() << "libchdb is not installed";
    }
    test_chdb::Engine& engine = **shared;
    ASSERT_TRUE(engine.run("CREATE DATABASE IF NOT EXISTS zoned"));
    ASSERT_TRUE(engine.run("DROP TABLE IF EXISTS zoned.t"));
    ASSERT_TRUE(engine.run("CREATE TABLE zoned.t (id Int32, v DateTime('Asia/Kolkata'), n Nullable(DateTime('Europe/Berlin'))) "
                           "ENGINE = MergeTree ORDER BY id"));
    ASSERT_TRUE(engine.run("INSERT INTO zoned.t VALUES (1, toDateTime(1704047400, 'Asia/Kolkata'), "
                           "toDateTime(1711846799, 'Europe/Berlin'))"));
    const ColumnTypes types = {{"id", "Int32"}, {"v", "DateTime('Asia/Kolkata')"},
                               {"n", "Nullable(DateTime('Europe/Berlin'))"}};
    struct Case {
        std::string column;
        std::string shown;
    };
    for (const Case& c : {Case{"v", "2024-01-01 00:00:00"}, Case{"n", "2024-03-31 01:59:59"}}) {
        for (const auto op : {FilterOperator::Eq, FilterOperator::Ge, FilterOperator::Le}) {
            auto statement = count_statement("zoned", "t", {{c.column, {CellValue::from_date_time(c.shown)}, op}}, types);
            ASSERT_TRUE(statement);
            auto bound = engine.run(*statement);
            ASSERT_TRUE(bound) << statement->sql << "\n" << bound.error();
            EXPECT_EQ(*bound, "1\n") << statement->sql;
            const std::string inlined = inline_params(*statement);
            EXPECT_NE(inlined.find("toDateTime('" + c.shown + "', '"), std::string::npos) << inlined;
            auto old_form = engine.run(inlined);
            ASSERT_TRUE(old_form) << inlined << "\n" << old_form.error();
            EXPECT_EQ(*old_form, "1\n") << inlined;
        }
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
