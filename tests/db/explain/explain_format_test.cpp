/*
 * Checks that explain_format_for picks the EXPLAIN output form from the dialect number and version
 * text, over one table of pairs.
 */
#include "db/explain/explain_format.h"

#include <gtest/gtest.h>

namespace velmo::db::explain {
namespace {

// The unnamed namespace keeps this type local to its translation unit, so another test may use the
// same name.
struct FlavourCase {
    std::uint8_t dialect;
    std::string_view version;
    ExplainFormat format;
};

TEST(ExplainFormat, FromDialectAndVersionText) {
    // For dialect 0 only a plain version 8 gets the tree form; 5.7 and an empty text both get
    // JSON.
    const FlavourCase cases[] = {
        {0, "8.0.36", ExplainFormat::MysqlTree},
        {0, "10.11.6-MariaDB-0+deb12u1", ExplainFormat::MariadbJson},
        {0, "5.7.44-log", ExplainFormat::MysqlJson},
        {0, "8.0.11-TiDB-v7.5.0", ExplainFormat::TidbJson},
        {0, "", ExplainFormat::MysqlJson},
        {1, "PostgreSQL 15.5 on x86_64-pc-linux-gnu", ExplainFormat::PostgresJson},
        {1, "CockroachDB CCL v23.1.11", ExplainFormat::CockroachText},
        {2, "", ExplainFormat::SqliteQueryPlan},
        {3, "v1.1.0", ExplainFormat::DuckdbJson},
        {4, "", ExplainFormat::ClickhouseJson},
        {5, "", ExplainFormat::SqlServerShowplan},
    };
    for (const FlavourCase& c : cases) {
        EXPECT_EQ(explain_format_for(c.dialect, c.version), c.format)
            << int(c.dialect) << " " << c.version;
    }
}

}  // namespace
}  // namespace velmo::db::explain
