// A PostgreSQL CSV export the server writes itself (COPY … TO STDOUT) gives the bytes the row
// stream and the export writer give for the same table, on the real server: every value kind it
// takes, the awkward texts, the three delimiters; tables it cannot write so fall back to the rows;
// a Stop and a dropped table leave no file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "db/driver/delimited_export.h"
#include "db/driver/statement_log.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "ui/export_dialog/table_export.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::export_dialog {
namespace {

std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PostgresCsvCopy : public workspace::testing::StoredConnections {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
        r = postgres_record(pg, "pg-copy");
        opener = storage::make_driver_opener(shared_manager(), r);
    }

    // The file the row stream and the export writer make of the table: what the COPY must equal.
    std::string streamed(const std::string& table, const transfer::ExportFormat& format) {
        auto driver = opener();
        EXPECT_TRUE(driver) << driver.error();
        if (!driver) return {};
        std::optional<transfer::ExportWriter> writer;
        std::string text;
        const auto done = (*driver)->stream_rows(
            "public", table, {}, 1000, [&](const db::driver::ResultSet& batch) {
                if (!writer) writer.emplace(format, transfer::column_names(batch));
                writer->write_rows(batch, 0, batch.row_count());
                text += writer->pending();
                writer->pending().clear();
                return false;
            });
        EXPECT_TRUE(done) << done.error().display();
        return text;
    }

    transfer::ExportOutcome exported(const std::string& table, const transfer::ExportFormat& format,
                                     const std::filesystem::path& target,
                                     const std::atomic<bool>& cancel) {
        progress.store(0);
        return write_table_export({"public", table, opener, 1}, format, false, target, progress,
                                  cancel);
    }

    // Whether the engine writes the table's CSV itself.
    bool copies(const std::string& table) {
        auto driver = opener();
        if (!driver) return false;
        const auto* engine = (*driver)->extension<db::driver::DelimitedTextExport>();
        if (engine == nullptr) return false;
        db::driver::DelimitedTextSink sink;
        sink.text = [](std::string_view, std::uint64_t) { return false; };
        return engine->export_delimited("public", table, {}, ',', sink).has_value();
    }

    storage::StoredConnectionConfig r;
    storage::DriverOpener opener;
    std::atomic<std::uint64_t> progress{0};
};

TEST_F(PostgresCsvCopy, ServerWrittenCsvEqualsTheRowStreamsFile) {
    first_cell(r, "DROP TABLE IF EXISTS copy_kinds");
    const std::string made = first_cell(r,
                                        "CREATE TABLE copy_kinds (id int8, small int2, i int4, o "
                                        "oid, t text, \"we\"\"ird, col\" varchar(20), "
                                        "c char(4), nm name, n numeric, d date, tm time, ts "
                                        "timestamp, tz timestamptz, b bool, raw bytea, "
                                        "u uuid, j json, jb jsonb)");
    ASSERT_EQ(made.rfind("query failed", 0), std::string::npos) << made;
    const std::string filled = first_cell(
        r,
        "INSERT INTO copy_kinds VALUES "
        "(1, -32768, 2147483647, 4294967295, 'plain', 'a,b', 'ab', 'nm', "
        "12345678901234567890.000100, "
        "'2024-02-29', '23:59:59.999999', '2024-05-17 10:22:31.5', '2024-05-17 10:22:31+02', true, "
        "'\\x00ff0a', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"k\": [1, \"x\"]}', '{\"b\": 1, "
        "\"a\": \"q\\\"\"}'),"
        "(2, 0, 0, 0, '', '', '', '', 'NaN', 'infinity', '00:00', '-infinity', 'infinity', false, "
        "'', "
        "'00000000-0000-0000-0000-000000000000', 'null', '[]'),"
        "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL),"
        "(4, 1, 1, 1, E'line\\nbreak \"quoted\" semi;colon\\ttab\\rreturn', ' lead', 'x\"y', ';', "
        "'-0.5', '0044-03-15 BC', '12:00:00.01', '0001-01-01 00:00:00 BC', '10000-01-01 "
        "00:00:00+00', true, "
        "'\\x5c2e', 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', '\"\\u00e9\"', '{\"n\": 1.50}'),"
        "(5, 2, 2, 2, '\\.', 'null', 'é', 'x', '1e-20', '1999-12-31', '01:02:03', '1999-12-31 "
        "23:59:59', "
        "'1969-12-31 23:59:59.000001+00', false, '\\x', 'ffffffff-ffff-ffff-ffff-ffffffffffff', "
        "'1', '\"\"'),"
        // The word NULL as a text, bare and beside delimiters inside quoted texts.
        "(6, 3, 3, 3, 'NULL', 'NULL', 'NULL', 'NULL', 0, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL),"
        "(7, 4, 4, 4, E'a,NULL;NULL\tNULL,b', E'NULL\nNULL', 'NUL', 'NULLS', 1, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    ASSERT_EQ(filled.rfind("query failed", 0), std::string::npos) << filled;
    ASSERT_TRUE(copies("copy_kinds"));

    std::atomic<bool> cancel{false};
    for (const char delimiter : {',', ';', '\t'}) {
        SCOPED_TRACE(std::string(1, delimiter));
        transfer::ExportFormat format;
        format.csv.delimiter = delimiter;
        format.csv.bom = delimiter == ';';
        const auto target = folder / "kinds.csv";
        const auto done = exported("copy_kinds", format, target, cancel);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
            << std::get<transfer::outcome::Failed>(done).message;
        EXPECT_EQ(std::get<transfer::outcome::Done>(done).rows, 7u);
        EXPECT_EQ(progress.load(), 7u);
        EXPECT_EQ(read(target), streamed("copy_kinds", format));
    }
    first_cell(r, "DROP TABLE copy_kinds");
}

// Columns whose server text is not the cell's, and the NULL-as-text option, go through the rows;
// texts that are the word NULL do not.
TEST_F(PostgresCsvCopy, OtherKindsGoThroughTheRowStream) {
    first_cell(r, "DROP TABLE IF EXISTS copy_other");
    first_cell(r, "CREATE TABLE copy_other (id int4, f float8, a int4[], iv interval)");
    first_cell(
        r,
        "INSERT INTO copy_other VALUES (1, 1e300, '{1,2}', '1 day'), (2, 'Infinity', NULL, NULL)");
    EXPECT_FALSE(copies("copy_other"));
    std::atomic<bool> cancel{false};
    const auto target = folder / "other.csv";
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
        exported("copy_other", {}, target, cancel)));
    EXPECT_EQ(read(target), streamed("copy_other", {}));

    first_cell(r, "DROP TABLE IF EXISTS copy_nulls");
    first_cell(r, "CREATE TABLE copy_nulls (id int4, t text)");
    first_cell(r, "INSERT INTO copy_nulls VALUES (1, NULL), (2, 'NULL')");
    transfer::ExportFormat null_text;
    null_text.csv.null_as_text = true;
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
        exported("copy_nulls", null_text, target, cancel)));
    EXPECT_EQ(read(target), "id,t\n1,NULL\n2,\"NULL\"\n");
    // The word NULL as a text is written in quotes; the server writes it bare, first or last in
    // its row too.
    EXPECT_TRUE(copies("copy_nulls"));
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
        exported("copy_nulls", {}, target, cancel)));
    EXPECT_EQ(read(target), "id,t\n1,\n2,\"NULL\"\n");
    first_cell(r, "DROP TABLE copy_nulls");
    // Booleans, which the server writes t or f, first and last in their rows too.
    first_cell(r, "CREATE TABLE copy_nulls (f bool, t text, id int4, u text, g bool)");
    first_cell(r,
               "INSERT INTO copy_nulls VALUES (true, 'NULL', 1, 'NULL', false), "
               "(NULL, NULL, 2, 'NULL ', NULL), (false, '\"NULL\"', 3, 'NULL,NULL', true)");
    EXPECT_TRUE(copies("copy_nulls"));
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
        exported("copy_nulls", {}, target, cancel)));
    EXPECT_EQ(read(target),
              "f,t,id,u,g\ntrue,\"NULL\",1,\"NULL\",false\n,,2,NULL ,\n"
              "false,\"\"\"NULL\"\"\",3,\"NULL,NULL\",true\n");
    first_cell(r, "DROP TABLE copy_other");
    first_cell(r, "DROP TABLE copy_nulls");
}

TEST_F(PostgresCsvCopy, StopAndMissingTableLeaveTheTargetAsItWas) {
    first_cell(r, "DROP TABLE IF EXISTS copy_big");
    first_cell(r,
               "CREATE TABLE copy_big AS SELECT g AS id, repeat('x', 200) AS note FROM "
               "generate_series(1, 200000) g");
    ASSERT_TRUE(copies("copy_big"));
    const auto dir = folder / "out";
    std::filesystem::create_directories(dir);
    const auto target = dir / "big.csv";
    std::ofstream(target) << "old";

    // Stopped at the first piece the server sent.
    std::atomic<bool> cancel{true};
    const auto stopped = exported("copy_big", {}, target, cancel);
    EXPECT_TRUE(std::holds_alternative<transfer::outcome::Cancelled>(stopped));
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // The connection the COPY was stopped on is gone; the next export reads every row.
    cancel = false;
    const auto whole = exported("copy_big", {}, target, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(whole));
    EXPECT_EQ(std::get<transfer::outcome::Done>(whole).rows, 200000u);
    const std::string text = read(target);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200001);
    // Without a sort the server may start the scan where the stopped one was.
    EXPECT_NE(text.find("\n200000," + std::string(200, 'x') + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n1," + std::string(200, 'x') + "\n"), std::string::npos);

    first_cell(r, "DROP TABLE copy_big");
    const auto gone = exported("copy_big", {}, target, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(gone));
    EXPECT_NE(std::get<transfer::outcome::Failed>(gone).message.find("copy_big"),
              std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// The connection's statement log names the read of every export once, as the SELECT the row
// stream would run, whether the server writes the CSV, the engine declines the table, or the
// options keep the engine out.
TEST_F(PostgresCsvCopy, TheStatementLogNamesEachExportsReadOnce) {
    first_cell(r, "DROP TABLE IF EXISTS copy_logged");
    first_cell(r, "DROP TABLE IF EXISTS copy_logged_float");
    first_cell(r, "CREATE TABLE copy_logged (id int4, t text)");
    first_cell(r, "CREATE TABLE copy_logged_float (id int4, f float8)");
    first_cell(r, "INSERT INTO copy_logged VALUES (1, 'a')");
    first_cell(r, "INSERT INTO copy_logged_float VALUES (1, 1.5)");
    ASSERT_TRUE(copies("copy_logged"));
    ASSERT_FALSE(copies("copy_logged_float"));
    const auto log = shared_manager()->connection_entry(r.id);
    ASSERT_TRUE(log);
    transfer::ExportFormat null_text;
    null_text.csv.null_as_text = true;
    struct Case {
        const char* table;
        transfer::ExportFormat format;
    };
    std::atomic<bool> cancel{false};
    std::map<std::string, std::string> read_of;
    for (const Case& c :
         {Case{"copy_logged", {}}, Case{"copy_logged", null_text}, Case{"copy_logged_float", {}}}) {
        db::driver::sql_log::clear(*log);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
            exported(c.table, c.format, folder / "logged.csv", cancel)));
        const auto entries = db::driver::sql_log::snapshot(*log);
        ASSERT_EQ(entries.size(), 1u) << c.table;
        EXPECT_NE(entries[0].text.find(c.table), std::string::npos) << entries[0].text;
        // The same text for a table, whichever way its rows came.
        const auto [known, fresh] = read_of.emplace(c.table, entries[0].text);
        EXPECT_TRUE(fresh || known->second == entries[0].text) << known->second;
    }
    first_cell(r, "DROP TABLE copy_logged");
    first_cell(r, "DROP TABLE copy_logged_float");
}

// The exports read on a client of the connection's pool: each way out of an export leaves it
// as the next statement needs it (no read-only snapshot, no session change), or closes it.
TEST_F(PostgresCsvCopy, EveryExportLeavesThePooledClientAsItFoundIt) {
    first_cell(r, "DROP TABLE IF EXISTS copy_pooled");
    first_cell(r,
               "CREATE TABLE copy_pooled AS SELECT g AS id, repeat('x', 200) AS note FROM "
               "generate_series(1, 50000) g");
    ASSERT_TRUE(copies("copy_pooled"));
    const std::string state =
        "SELECT current_setting('transaction_read_only') || ' ' || "
        "current_setting('transaction_isolation') || ' ' || current_setting('TimeZone') || ' ' "
        "|| current_setting('DateStyle')";
    const std::string before = first_cell(r, state);
    ASSERT_EQ(before.rfind("off read committed ", 0), 0u) << before;

    transfer::ExportFormat csv;   // written by the server
    transfer::ExportFormat json;  // read through the row stream
    json.kind = transfer::FormatKind::Json;
    struct Case {
        const char* name;
        const transfer::ExportFormat& format;
        bool stop;
    };
    const Case cases[] = {
        {"copy", csv, false},
        {"copy stopped", csv, true},
        {"rows", json, false},
        {"rows stopped", json, true},
    };
    const auto target = folder / "pooled.out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::atomic<bool> cancel{c.stop};
        const auto outcome = exported("copy_pooled", c.format, target, cancel);
        if (c.stop) {
            EXPECT_TRUE(std::holds_alternative<transfer::outcome::Cancelled>(outcome));
        } else {
            ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(outcome));
            EXPECT_EQ(std::get<transfer::outcome::Done>(outcome).rows, 50000u);
        }
        EXPECT_EQ(first_cell(r, state), before);
        EXPECT_EQ(first_cell(r, "INSERT INTO copy_pooled VALUES (0, 'w') RETURNING id"), "0");
        EXPECT_EQ(first_cell(r, "DELETE FROM copy_pooled WHERE id = 0 RETURNING id"), "0");
    }
    first_cell(r, "DROP TABLE copy_pooled");
}

}  // namespace
}  // namespace velmo::ui::export_dialog
