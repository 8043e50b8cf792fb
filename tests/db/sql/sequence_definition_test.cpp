/*
 * Runs sequence_definition against recorded answers instead of a live server. Each RecordedServer
 * maps exact query texts to headings, rows and, where given, an error code, so the keys also pin
 * the SQL that is sent. The server's DDL comes back closed with a semicolon, followed on TiDB by a
 * SETVAL when a usable position was found. An unusable position costs only that second statement,
 * while a missing sequence or a refused query makes the whole call fail.
 */
#include "db/sql/sequence_definition.h"

#include <gtest/gtest.h>

#include "recorded_mysql_answers.h"

namespace velmo::db::mysql {
namespace {

using sql::MySqlFlavor;
using sql::testing::RecordedServer;

// Recorded rows keep the c_str() pointer of this string, so it has to outlive the servers built
// from it.
const std::string tidb_ddl =
    "CREATE SEQUENCE `seq` start with 1 minvalue 1 maxvalue 9223372036854775806 increment by 1 "
    "cache 1000 "
    "nocycle ENGINE=InnoDB";

// SHOW TABLE ... NEXT_ROW_ID as TiDB answers it for a sequence.
RecordedServer tidb_server(std::vector<std::vector<const char*>> next_row_rows) {
    RecordedServer server;
    server.answers["SHOW CREATE SEQUENCE `shop`.`seq`"] = {{"Sequence", "Create Sequence"},
                                                           {{"seq", tidb_ddl.c_str()}}};
    server.answers["SHOW TABLE `shop`.`seq` NEXT_ROW_ID"] = {
        {"DB_NAME", "TABLE_NAME", "COLUMN_NAME", "NEXT_GLOBAL_ROW_ID", "ID_TYPE"},
        std::move(next_row_rows)};
    return server;
}

TEST(SequenceDefinition, TidbPositionFromNextRowId) {
    struct Case {
        const char* what;
        std::vector<std::vector<const char*>> rows;
        std::string expected;
    };
    // The row is picked by its ID_TYPE, not its place: the first case skips 5 and takes 1001. That
    // is the next value to hand out, so SETVAL gets the one before it, 1000.
    const Case cases[] = {
        {"sequence row",
         {{"shop", "seq", "_tidb_rowid", "5", "_TIDB_ROWID"},
          {"shop", "seq", "", "1001", "SEQUENCE"}},
         tidb_ddl + ";\nSELECT SETVAL(`shop`.`seq`, 1000);"},
        {"no sequence row", {{"shop", "seq", "_tidb_rowid", "5", "_TIDB_ROWID"}}, tidb_ddl + ";"},
        {"negative value", {{"shop", "seq", "", "-3", "SEQUENCE"}}, tidb_ddl + ";"},
        {"lower-case id type is another row",
         {{"shop", "seq", "", "7", "sequence"}},
         tidb_ddl + ";"},
    };
    for (const auto& c : cases) {
        RecordedServer server = tidb_server(c.rows);
        auto definition =
            sequence_definition(server.connection(), MySqlFlavor::TiDb, "shop", "seq");
        ASSERT_TRUE(definition) << c.what << ": " << definition.error().display();
        EXPECT_EQ(*definition, c.expected) << c.what;
    }
}

TEST(SequenceDefinition, MissingSequenceAndServerErrors) {
    RecordedServer empty;
    // The backtick in the name is doubled inside the quoted identifier but stands as typed in the
    // error message. Headings without rows are how a missing sequence shows here.
    empty.answers["SHOW CREATE SEQUENCE `shop`.`s``q`"] = {{"Sequence", "Create Sequence"}, {}};
    auto missing = sequence_definition(empty.connection(), MySqlFlavor::MariaDb, "shop", "s`q");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: Sequence s`q does not exist");

    RecordedServer refusing;
    refusing.answers["SHOW CREATE SEQUENCE `shop`.`seq`"] = {{"Sequence", "Create Sequence"},
                                                             {{"seq", "CREATE SEQUENCE x"}}};
    // The DDL query succeeds and the position query fails with 1142; the code must still be
    // readable from the returned error.
    refusing.answers["SELECT next_not_cached_value FROM `shop`.`seq`"] = {{}, {}, 1142};
    auto refused = sequence_definition(refusing.connection(), MySqlFlavor::MariaDb, "shop", "seq");
    ASSERT_FALSE(refused);
    EXPECT_EQ(sql::mysql_server_error_code(refused.error()), 1142);

    RecordedServer null_value;
    null_value.answers["SHOW CREATE SEQUENCE `shop`.`seq`"] = {{"Sequence", "Create Sequence"},
                                                               {{"seq", "CREATE SEQUENCE x"}}};
    // A NULL position is no error, unlike the refused query above: the definition comes back
    // without a SETVAL.
    null_value.answers["SELECT next_not_cached_value FROM `shop`.`seq`"] = {
        {"next_not_cached_value"}, {{nullptr}}};
    auto without_position =
        sequence_definition(null_value.connection(), MySqlFlavor::MariaDb, "shop", "seq");
    ASSERT_TRUE(without_position);
    EXPECT_EQ(*without_position, "CREATE SEQUENCE x;");
}

}  // namespace
}  // namespace velmo::db::mysql
