/*
 * Runs a table of SQL texts through read_only_session_refusal, one dialect per row, and checks
 * only whether a refusal comes back, not what it says. Accepted rows sit beside close refused
 * ones, so a check that is too broad fails as surely as one that is too narrow.
 */
#include "db/sql_split/read_only_session.h"

#include <gtest/gtest.h>

namespace velmo::db::sql_split {
namespace {

// These numbers go straight in as the dialect argument, so they must agree with the numbering the
// function uses.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3;

TEST(ReadOnlySessionRefusal, RefusesWhatWouldLiftTheModeOrWriteFiles) {
    struct Case {
        std::uint8_t dialect;
        std::string_view text;
        bool refused;
    };
    const Case cases[] = {
        {kPostgres, "SELECT * FROM t WHERE a = 'COMMIT'", false},
        {kPostgres, "SET search_path TO x", false},
        {kPostgres, "SHOW transaction_read_only", false},
        {kPostgres, "COPY (SELECT 1) TO STDOUT", false},
        {kPostgres, "SELECT 1; -- COMMIT", false},
        {kPostgres, "begin read write", true},
        {kPostgres, "SELECT 1; COMMIT", true},
        {kPostgres, "/* x */ ABORT", true},
        {kPostgres, "PREPARE TRANSACTION 'x'", true},
        {kPostgres, "set default_transaction_read_only = off", true},
        {kPostgres, "RESET ALL", true},
        {kPostgres, "COPY t TO '/tmp/x'", true},
        {kPostgres, "SELECT pg_catalog.lo_export(1, '/tmp/x')", true},
        {kMySql, "SELECT 1 INTO @x", false},
        {kMySql, "PREPARE s FROM 'SELECT 1'", false},
        {kMySql, "SET SESSION TRANSACTION READ WRITE", true},
        {kMySql, "SET @@session.tx_read_only = 0", true},
        {kMySql, "XA START 'x'", true},
        {kMySql, "SELECT 1 /*!; COMMIT */", true},
        {kMySql, "SELECT a FROM t INTO OUTFILE '/tmp/x'", true},
        {kSqlite, "PRAGMA table_info(t)", false},
        {kSqlite, "PRAGMA [query_only](0)", true},
        {kSqlite, "VACUUM INTO '/tmp/x.db'", true},
        {kDuckDb, "COMMIT", true},
        // DuckDB backups export through a read-only session.
        {kDuckDb, "EXPORT DATABASE 'dir'", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_only_session_refusal(c.dialect, c.text).has_value(), c.refused) << c.text;
}

}  // namespace
}  // namespace velmo::db::sql_split
