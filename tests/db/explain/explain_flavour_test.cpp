/*
 * Checks that explain_flavour picks the server family from the dialect number and version text,
 * over one table of pairs.
 */
#include "db/explain/explain_flavour.h"

#include <gtest/gtest.h>

namespace velmo::db::explain {
namespace {

struct FlavourCase {
    std::uint8_t dialect;
    std::string_view version;
    ExplainFlavour flavour;
};

TEST(ExplainFlavour, FromDialectAndVersionText) {
    // For dialect 0 a product name in the text outranks the leading number: 8.0.11-TiDB is Tidb,
    // not MySql8. An empty text counts as a server before 8.
    const FlavourCase cases[] = {
        {0, "8.0.36", ExplainFlavour::MySql8},
        {0, "10.11.6-MariaDB-0+deb12u1", ExplainFlavour::MariaDb},
        {0, "5.7.44-log", ExplainFlavour::MySqlBefore8},
        {0, "8.0.11-TiDB-v7.5.0", ExplainFlavour::Tidb},
        {0, "", ExplainFlavour::MySqlBefore8},
        {1, "PostgreSQL 15.5 on x86_64-pc-linux-gnu", ExplainFlavour::Postgres},
        {1, "CockroachDB CCL v23.1.11", ExplainFlavour::CockroachDb},
        {2, "", ExplainFlavour::Sqlite},
        {3, "v1.1.0", ExplainFlavour::DuckDb},
        {4, "", ExplainFlavour::ClickHouse},
        {5, "", ExplainFlavour::SqlServer},
    };
    for (const FlavourCase& c : cases) {
        EXPECT_EQ(explain_flavour(c.dialect, c.version), c.flavour)
            << int(c.dialect) << " " << c.version;
    }
}

}  // namespace
}  // namespace velmo::db::explain
