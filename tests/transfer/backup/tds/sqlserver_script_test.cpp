// The SQL Server backup script against our TDS test server: GO after every definition statement,
// the foreign keys dropped in one batch before the tables, schema-qualified INSERTs, and
// IDENTITY_INSERT around the rows of a table whose identity column is written.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "db/sqlserver/server/fixture.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "transfer/backup/restore_runner.h"
#include "transfer/backup/script_writer.h"

namespace velmo::transfer::backup {
namespace {

class SqlServerBackup : public db::sqlserver::testing::SqlServerDriverTest {};

TEST_F(SqlServerBackup, ScriptSeparatesBatchesAndTakesIdentityValuesBack) {
    lib::i18n::set_locale("en");
    auto driver = open();
    ASSERT_TRUE(driver);
    BackupOptions options;
    options.schemas = {{"dbo", {"customers", "orders"}, {"active_customers"}}};
    options.rows_per_insert = 2;
    std::string text;
    const ScriptSink sink = [&](std::string_view bytes) -> std::optional<std::string> {
        text += bytes;
        return std::nullopt;
    };
    std::vector<std::string> started;
    const ProgressCallback progress = [&](const BackupEvent& event) {
        if (const auto* object = std::get_if<event::ObjectStarted>(&event))
            started.push_back(object->name);
        return false;
    };
    auto rows = write_sql_backup_in_snapshot(*driver, database, options, sink, progress);
    ASSERT_TRUE(rows) << backup_error_text(rows.error());
    EXPECT_EQ(*rows, 5u);
    EXPECT_EQ(started, (std::vector<std::string>{"customers", "orders", "active_customers"}));
    SCOPED_TRACE(text);
    EXPECT_TRUE(
        text.starts_with("-- Complete only when its last line is: -- End of Velmo backup "));
    text.replace(text.find(" backup ") + 7, 33, "");
    EXPECT_TRUE(
        text.starts_with("-- Complete only when its last line is: -- End of Velmo backup\nGO\n-- "
                         "Velmo backup: database [" +
                         database + "], schema [dbo]\nGO\n-- "));
    EXPECT_NE(text.find("\n\nSET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n"),
              std::string::npos);
    const auto drops = text.find(
        "-- Drop existing objects\nGO\nDECLARE @sql nvarchar(max) = N''; SELECT @sql += ");
    ASSERT_NE(drops, std::string::npos);
    EXPECT_NE(text.find("WHERE k.parent_object_id IN (OBJECT_ID(N'[dbo].[customers]'), "
                        "OBJECT_ID(N'[dbo].[orders]')); "
                        "EXEC sp_executesql @sql\nGO\n"),
              std::string::npos);
    // Every drop comes before the first creation.
    EXPECT_LT(text.find("DROP TABLE IF EXISTS [dbo].[orders]\nGO\n"), text.find("CREATE TABLE"));
    EXPECT_NE(text.find("-- Table [customers]\nGO\n"), std::string::npos);
    EXPECT_NE(text.find("SET IDENTITY_INSERT [dbo].[customers] ON;\nINSERT INTO [dbo].[customers] "
                        "([id], [name], "),
              std::string::npos);
    EXPECT_NE(text.find("SET IDENTITY_INSERT [dbo].[customers] OFF;\nGO\n"), std::string::npos);
    // Each full INSERT ends its batch: a restore never sends the whole table as one.
    EXPECT_NE(text.find("');\nGO\nINSERT INTO [dbo].[customers] ("), std::string::npos);
    EXPECT_EQ(text.find("GO\nGO\n"), std::string::npos);
    // A table without an identity column gets no IDENTITY_INSERT but still its GO.
    EXPECT_EQ(text.find("IDENTITY_INSERT [dbo].[orders]"), std::string::npos);
    EXPECT_NE(
        text.find(
            "INSERT INTO [dbo].[orders] ([id], [customer_id], [total], [note]) VALUES\n(10, 1, "),
        std::string::npos);
    EXPECT_NE(text.find("-- Foreign keys\nGO\n"), std::string::npos);
    EXPECT_LT(text.find("-- View [active_customers]"), text.find("-- Foreign keys"));
    EXPECT_EQ(text.find("SET search_path"), std::string::npos);
}

// A data-only backup played back by the restore runner gives each row back as it was, explicit
// identity values and datetime texts included, one INSERT a batch.
TEST_F(SqlServerBackup, ADataOnlyBackupRestoresEveryRowAsItWas) {
    lib::i18n::set_locale("en");
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto rows_of = [&] {
        auto page = driver->fetch_rows("dbo", "customers", {{}, 10, 0});
        std::vector<std::vector<std::string>> out;
        if (!page || !page->first_rows()) return out;
        const auto& rows = *page->first_rows();
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            out.emplace_back();
            for (std::size_t c = 0; c < rows.column_count(); ++c)
                out.back().push_back(db::driver::cell_display_text(rows.cell(r, c)));
        }
        return out;
    };
    const auto before = rows_of();
    ASSERT_EQ(before.size(), 3u);
    BackupOptions options;
    options.schemas = {{"dbo", {"customers"}, {}}};
    options.content = BackupContent::DataOnly;
    options.rows_per_insert = 1;
    std::string text;
    const ScriptSink sink = [&](std::string_view bytes) -> std::optional<std::string> {
        text += bytes;
        return std::nullopt;
    };
    auto written = write_sql_backup_in_snapshot(*driver, database, options, sink,
                                                [](const BackupEvent&) { return false; });
    ASSERT_TRUE(written) << backup_error_text(written.error());
    storage::testing::TempFolder folder;
    const auto script = folder / "customers.sql";
    std::ofstream(script, std::ios::binary) << text;
    ASSERT_TRUE(driver->execute(std::nullopt, "DELETE FROM [dbo].[customers]", 10));
    RestoreProgress progress;
    const std::shared_ptr<db::driver::Driver> shared = driver;
    auto result = open_restore_file(
        [shared]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
            return shared;
        },
        script, database, RestoreErrorPolicy::Stop, progress);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result->end)) << run_end_text(*result);
    EXPECT_EQ(rows_of(), before) << text;
}

// Spatial values go into the script in their binary form cast back to their type, which keeps
// the SRID; a sql_variant value, whose base type no literal keeps, ends the backup naming its
// column.
TEST_F(SqlServerBackup, SpatialValuesKeepTheirSridAndVariantsAreRefused) {
    lib::i18n::set_locale("en");
    auto driver = open();
    ASSERT_TRUE(driver);
    const auto back_up = [&](const std::string& table, std::string& text) {
        BackupOptions options;
        options.schemas = {{"gauges", {table}, {}}};
        options.content = BackupContent::DataOnly;
        const ScriptSink sink = [&](std::string_view bytes) -> std::optional<std::string> {
            text += bytes;
            return std::nullopt;
        };
        return write_sql_backup_in_snapshot(*driver, database, options, sink,
                                            [](const BackupEvent&) { return false; });
    };
    std::string text;
    auto shapes = back_up("shapes", text);
    ASSERT_TRUE(shapes) << backup_error_text(shapes.error());
    EXPECT_NE(text.find("INSERT INTO [gauges].[shapes] ([id], [shape], [area]) VALUES\n"
                        "(1, CAST(0x110F0000010C000000000000F03F0000000000000040 AS geometry), "
                        "CAST(0xE6100000010C000000000000F03F0000000000000040 AS geography)),\n"
                        "(2, NULL, NULL);\n"),
              std::string::npos)
        << text;
    std::string refused_text;
    auto variants = back_up("variants", refused_text);
    ASSERT_FALSE(variants);
    EXPECT_EQ(backup_error_text(variants.error()),
              "Invalid data format: Column [v] holds sql_variant values, which cannot be "
              "written back with their base types");
    // The script names the test's own database, whose generated name may hold "42" too, and the
    // token drawn for it.
    std::string statements = std::regex_replace(refused_text, std::regex("[0-9a-f]{32}\n"), "\n");
    for (auto at = statements.find(database); at != std::string::npos;
         at = statements.find(database, at))
        statements.erase(at, database.size());
    EXPECT_EQ(statements.find("42"), std::string::npos) << refused_text;
}

// A batch holding a NUL is refused naming its line, and the server never receives it nor what
// follows it.
TEST_F(SqlServerBackup, ARestoreStatementHoldingANulNeverReachesTheServer) {
    using namespace std::string_literals;
    lib::i18n::set_locale("en");
    auto driver = open();
    ASSERT_TRUE(driver);
    storage::testing::TempFolder folder;
    const auto script = folder / "nul.sql";
    std::ofstream(script, std::ios::binary)
        << "SELECT 4 rows\nGO\nDELETE FROM n\0 WHERE id = 2\nGO\nSELECT 5 rows\nGO\n"s;
    for (const auto policy : {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
        RestoreProgress progress;
        const std::shared_ptr<db::driver::Driver> shared = driver;
        auto result = open_restore_file(
            [shared]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
                return shared;
            },
            script, database, policy, progress);
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(std::holds_alternative<run_end::ReadError>(result->end));
        EXPECT_EQ(result->executed, 1u);
        EXPECT_EQ(run_end_text(*result),
                  "Line 3: the statement holds a NUL byte, which would cut it short; nothing from "
                  "there on was run\nExecuted the first 1 statements");
    }
    for (const auto& text : texts(server_log())) {
        EXPECT_EQ(text.find("DELETE"), std::string::npos) << text;
        EXPECT_EQ(text.find("SELECT 5"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace velmo::transfer::backup
