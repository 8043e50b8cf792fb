/*
 * Exercises helpers with values built in memory: reading a process-list row, sizing import
 * statements, choosing the transaction and session statements for each server flavour, and turning
 * a raw column default into text. The process test fills a ResultSet by hand and reads it back row
 * by row; the others compare return values with fixed expectations. Flavour differences are the
 * common thread, with TiDB left without READ ONLY and MariaDB defaults read as SQL.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/mysql/data_operations.h"
#include "db/mysql/processes.h"
#include "db/mysql/schema.h"

namespace velmo::db::mysql {
namespace {

using driver::CellValue;
using driver::ResultSet;

TEST(ProcessFromRow, ReadsEachColumnLeniently) {
    ResultSet rows({{"Id", {}},
                    {"User", {}},
                    {"Host", {}},
                    {"db", {}},
                    {"Command", {}},
                    {"Time", {}},
                    {"State", {}},
                    {"Info", {}}});
    const auto text = [](const char* t) { return CellValue::from_text(t); };
    // A negative Time must come out as 0 seconds, not wrap to a huge unsigned number. Command and
    // State are joined with a middle dot, giving "Query · executing".
    rows.append_row({CellValue::from_uint(7), text("u"), text("h:1"), text("d"), text("Query"),
                     CellValue::from_int(-3), text("executing"), text("SELECT 1")});
    // NULLs are not all treated alike: User becomes an empty string, while db and Time stay
    // absent. With an empty State the text is the Command alone, without a separator.
    rows.append_row({CellValue::from_uint(8), CellValue::null(), CellValue::null(),
                     CellValue::null(), text("Sleep"), CellValue::null(), text(""),
                     CellValue::null()});
    rows.append_row({CellValue::null(), text("u"), text("h"), text("d"), text("Query"),
                     CellValue::from_int(1), text(""), text("")});

    // The last argument is the id of the asking connection: 7 marks row 0 as current and leaves
    // row 1, with id 8, unmarked.
    auto first = process_from_row(rows, 0, 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state, "Query \u00b7 executing");
    EXPECT_EQ(first->seconds, 0U);
    EXPECT_TRUE(first->is_current);
    EXPECT_EQ(first->statement, "SELECT 1");

    auto second = process_from_row(rows, 1, 7);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->state, "Sleep");
    EXPECT_EQ(second->seconds, std::nullopt);
    EXPECT_EQ(second->user, "");
    EXPECT_EQ(second->database, std::nullopt);
    EXPECT_FALSE(second->is_current);

    EXPECT_FALSE(process_from_row(rows, 2, 7));  // no Id

    // A column absent from the result is not the same as a NULL in it: with Id alone the row is
    // refused, although its Id is readable.
    ResultSet no_time(std::vector<driver::ResultColumn>{{"Id", std::nullopt}});
    no_time.append_row({CellValue::from_uint(1)});
    EXPECT_FALSE(process_from_row(no_time, 0, 1));
}

TEST(ImportBatches, RowsPerStatementStayWithinThePlaceholderLimit) {
    // A statement can carry 65535 placeholders. Three columns would allow 21845 rows, so the cap
    // of 500 applies; 200 columns give 65535 / 200 = 327 rounded down; 70000 columns would give 0,
    // which is raised to 1 so that an import still advances.
    EXPECT_EQ(import_rows_per_statement(3), 500U);
    EXPECT_EQ(import_rows_per_statement(200), 327U);
    EXPECT_EQ(import_rows_per_statement(70000), 1U);
}

TEST(Snapshot, TidbStartsItsSnapshotWithoutReadOnly) {
    EXPECT_EQ(snapshot_start_statement(sql::MySqlFlavor::TiDb),
              "START TRANSACTION WITH CONSISTENT SNAPSHOT");
    EXPECT_EQ(snapshot_start_statement(sql::MySqlFlavor::MariaDb),
              "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
    EXPECT_EQ(snapshot_start_statement(sql::MySqlFlavor::MySql8),
              "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
}

TEST(ReadOnlySession, EachStatementStartsAReadOnlyTransactionExceptOnTidb) {
    EXPECT_EQ(read_only_statement_start(sql::MySqlFlavor::MariaDb), "START TRANSACTION READ ONLY");
    EXPECT_EQ(read_only_statement_start(sql::MySqlFlavor::MySql8), "START TRANSACTION READ ONLY");
    // An unknown flavour is treated like the servers that accept READ ONLY; TiDB alone gets no
    // statement.
    EXPECT_EQ(read_only_statement_start(std::nullopt), "START TRANSACTION READ ONLY");
    EXPECT_EQ(read_only_statement_start(sql::MySqlFlavor::TiDb), std::nullopt);
}

TEST(ReadOnlySession, TidbGetsNoReadOnlyAccessMode) {
    for (const auto flavor : {sql::MySqlFlavor::MySql57, sql::MySqlFlavor::MySql8,
                              sql::MySqlFlavor::MariaDb, sql::MySqlFlavor::TiDb}) {
        const auto setup = read_only_session_setup(flavor);
        const bool has_access_mode = std::find(setup.begin(), setup.end(),
                                               "SET SESSION TRANSACTION READ ONLY") != setup.end();
        EXPECT_EQ(has_access_mode, flavor != sql::MySqlFlavor::TiDb) << static_cast<int>(flavor);
        // The access mode goes first; the lexing mode is set for every flavour.
        ASSERT_FALSE(setup.empty());
        EXPECT_TRUE(setup.back().starts_with("SET SESSION sql_mode = ")) << setup.back();
        if (has_access_mode) {
            EXPECT_EQ(setup.front(), "SET SESSION TRANSACTION READ ONLY");
        }
    }
}

TEST(ColumnDefaults, MariaDbWritesDefaultsAsSql) {
    struct Case {
        std::optional<std::string> raw;
        sql::MySqlFlavor flavor;
        std::optional<std::string> want;
    };
    // For MariaDB a bare NULL means no default and a quoted literal loses its quotes, with '' read
    // as one quote. For MySQL 8 the raw text is already the value, so NULL there is a four-letter
    // string and 'a' keeps its quotes.
    const Case cases[] = {
        {"NULL", sql::MySqlFlavor::MariaDb, std::nullopt},
        {"'it''s'", sql::MySqlFlavor::MariaDb, "it's"},
        {"current_timestamp()", sql::MySqlFlavor::MariaDb, "current_timestamp()"},
        {"'a'", sql::MySqlFlavor::MySql8, "'a'"},
        {"NULL", sql::MySqlFlavor::MySql8, "NULL"},
        {std::nullopt, sql::MySqlFlavor::MariaDb, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column_default_text(c.raw, c.flavor), c.want) << c.raw.value_or("(none)");
}

}  // namespace
}  // namespace velmo::db::mysql
