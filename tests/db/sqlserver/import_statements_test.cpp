// The statements that write one batch of an import.

#include <gtest/gtest.h>

#include "db/sql/sqlserver_import.h"

namespace velmo::db::sql::sqlserver {
namespace {

using driver::CellValue;
using driver::ConflictPolicy;

// Checks the MERGE statement that writes one import batch, both its text and its parameters. The
// conflict policy names the key columns for the ON clause and decides what happens to a row that
// already exists: Skip leaves it alone, Update and Replace set columns. The columns and rows here
// are shared by the tests, so changing them alters the expected SQL below.
const std::vector<ImportColumn> kColumns = {
    {"id", "int"}, {"name", "nvarchar(50)"}, {"odd", "my-type"}};
// The second row is short on purpose: its missing name and odd must be written as nulls.
const std::vector<std::vector<CellValue>> kRows = {
    {CellValue::from_int(1), CellValue::from_text("a"), CellValue::null()},
    {CellValue::from_int(2)}};

TEST(SqlServerImportStatements, MergesKeyedOnThePolicysColumns) {
    auto merged =
        merge_rows_statement("dbo", "t", kColumns, {ConflictPolicy::Update{{"id"}}}, kRows);
    ASSERT_TRUE(merged) << merged.error().display();
    // Nulls are written into the text and take no parameter number, so the second row goes on with
    // @P3. A null name is cast to its column type, while odd, of type my-type, gets a bare NULL
    // whether the null was given or the value was missing.
    EXPECT_EQ(merged->sql,
              "MERGE INTO [dbo].[t] WITH (HOLDLOCK) AS [tgt] USING (VALUES (@P1, @P2, NULL), (@P3, "
              "CAST(NULL AS "
              "nvarchar(50)), NULL)) AS [src] ([id], [name], [odd]) ON [tgt].[id] = [src].[id] "
              "WHEN MATCHED THEN UPDATE "
              "SET [tgt].[name] = [src].[name], [tgt].[odd] = [src].[odd] WHEN NOT MATCHED THEN "
              "INSERT ([id], [name], "
              "[odd]) VALUES ([src].[id], [src].[name], [src].[odd]);");
    EXPECT_EQ(merged->params,
              (std::vector<CellValue>{CellValue::from_int(1), CellValue::from_text("a"),
                                      CellValue::from_int(2)}));

    // The ON clause follows the policy's key order, name before id, not the order of the columns.
    // With no WHEN MATCHED branch, existing rows stay as they are.
    auto skipped =
        merge_rows_statement("dbo", "t", kColumns, {ConflictPolicy::Skip{{"name", "id"}}}, kRows);
    ASSERT_TRUE(skipped);
    EXPECT_NE(skipped->sql.find(
                  "ON [tgt].[name] = [src].[name] AND [tgt].[id] = [src].[id] WHEN NOT MATCHED"),
              std::string::npos)
        << skipped->sql;
    // Replace also resets columns that are not imported: stamp has no value given, so it is set to
    // DEFAULT. The key itself is not updated.
    auto replaced = merge_rows_statement(
        "dbo", "t", {{"id", "int"}}, {ConflictPolicy::Replace{{"id"}, {{"stamp", std::nullopt}}}},
        {{CellValue::from_int(1)}});
    ASSERT_TRUE(replaced);
    EXPECT_NE(
        replaced->sql.find("WHEN MATCHED THEN UPDATE SET [tgt].[stamp] = DEFAULT WHEN NOT MATCHED"),
        std::string::npos);
    // The only column is the key, which leaves nothing to set. The whole branch has to go, since
    // an UPDATE with an empty SET list is not valid SQL.
    auto keys_only = merge_rows_statement(
        "dbo", "t", {{"id", "int"}}, {ConflictPolicy::Update{{"id"}}}, {{CellValue::from_int(1)}});
    ASSERT_TRUE(keys_only);
    EXPECT_EQ(keys_only->sql.find("WHEN MATCHED"), std::string::npos);
}

TEST(SqlServerImportStatements, RefusesBadKeysAndEmptyBatches) {
    // No key at all, a key that is not among the columns, and a policy left at its default all end
    // in the same error.
    for (const auto& policy :
         {ConflictPolicy{ConflictPolicy::Skip{{}}},
          ConflictPolicy{ConflictPolicy::Update{{"missing"}}}, ConflictPolicy{}}) {
        auto merged = merge_rows_statement("dbo", "t", kColumns, policy, kRows);
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error().display(),
                  "Invalid data format: Conflict key columns must all be imported");
    }
    // The key is valid here, so it is the lack of rows that is refused.
    auto empty = merge_rows_statement("dbo", "t", kColumns, {ConflictPolicy::Skip{{"id"}}}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "Invalid data format: No columns or rows to insert");
}

}  // namespace
}  // namespace velmo::db::sql::sqlserver
