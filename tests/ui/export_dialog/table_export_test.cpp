// The export of a whole table from each engine: rows streamed from the driver into CSV and SQL
// files that read back as the table, a Stop that leaves no file, and a table that is gone.

#include "ui/export_dialog/table_export.h"

#include <duckdb.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "db/sql/clickhouse_float_literal.h"
#include "db/sqlserver/driver.h"
#include "engine_wiring/wired_manager.h"
#include "lib/i18n.h"
#include "lib/percent_encoding.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/clickhouse_low_cardinality.h"
#include "support/mariadb_server_zone.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "transfer/backup/restore_runner.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::export_dialog {
namespace {

using storage::DbKind;

std::string hex_text(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Engine {
    const char* name;
    std::string schema;
    std::uint8_t dialect;
    std::string fill;  // fills exp_rows (id, name) with 5000 rows
    // The engine's own command-line client reading a script from its input; its password, when
    // it needs one, comes through `password_variable`.
    std::string cli = {};
    std::string password_variable = {};
    std::string password = {};
};

// The text as one single-quoted shell word.
std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The mariadb client on the server's database, for scripts whose table the test fills itself.
Engine mariadb_client(const test_servers::MariaDbServer& maria) {
    return {"mariadb",
            maria.database,
            0,
            "",
            "mariadb --no-defaults -h " + maria.host + " -P " + std::to_string(maria.port) +
                " -u " + shell_word(maria.native_password.user) + " " + shell_word(maria.database),
            "MYSQL_PWD",
            maria.native_password.password};
}

// A table for line_breaks_survive_the_client: `columns` after `id`, the `values` of rows 1 to
// `rows`, and `row_text`, what one row reads back as.
struct LineBreakTable {
    std::string columns;
    std::string values;
    int rows;
    std::string row_text;
};

class TableExport : public workspace::testing::StoredConnections {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }

    std::size_t files_in(const std::filesystem::path& dir) const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir), {}));
    }

    transfer::ExportOutcome run(const storage::StoredConnectionConfig& r, const std::string& schema,
                                const std::string& table, const transfer::ExportFormat& format,
                                const std::filesystem::path& target, std::atomic<bool>& cancel,
                                bool create_table = false) {
        const TableSource source{schema, table, storage::make_driver_opener(shared_manager(), r),
                                 0};
        progress.store(0);
        return write_table_export(source, format, create_table, target, progress, cancel);
    }

    // A stored connection to a new DuckDB file.
    storage::StoredConnectionConfig duckdb_record(const std::string& id) {
        auto d = record(id, DbKind::DuckDb);
        d.path = folder / (id + ".duckdb");
        duckdb_database db = nullptr;
        EXPECT_EQ(duckdb_open(d.path->string().c_str(), &db), DuckDBSuccess);
        duckdb_close(&db);
        return d;
    }

    // The table's export in `format`: the file's text, or the refusal, which leaves no file.
    std::expected<std::string, std::string> export_text(const storage::StoredConnectionConfig& r,
                                                        const std::string& table,
                                                        const transfer::ExportFormat& format) {
        std::atomic<bool> cancel{false};
        const auto target = folder / transfer::default_file_name(table, format);
        std::filesystem::remove(target);
        const auto written = run(r, "main", table, format, target, cancel);
        if (const auto* failed = std::get_if<transfer::outcome::Failed>(&written)) {
            EXPECT_FALSE(std::filesystem::exists(target)) << table;
            return std::unexpected(failed->message);
        }
        return read(target);
    }

    // The table's JSON export from the engine of `dialect`.
    std::expected<std::string, std::string> json_export(const storage::StoredConnectionConfig& r,
                                                        std::uint8_t dialect,
                                                        const std::string& table) {
        transfer::ExportFormat json;
        json.kind = transfer::FormatKind::Json;
        json.csv.dialect = dialect;
        return export_text(r, table, json);
    }

    // The SQLite table's CSV export with `delimiter`.
    std::expected<std::string, std::string> sqlite_delimited_export(
        const storage::StoredConnectionConfig& r, const std::string& table, char delimiter,
        bool header = true) {
        transfer::ExportFormat csv;
        csv.csv.delimiter = delimiter;
        csv.csv.header = header;
        csv.csv.dialect = db::driver::kDialectSqlite;
        return export_text(r, table, csv);
    }

    // Runs a script's statements one by one (each ends with ";" and a line feed).
    void replay(const storage::StoredConnectionConfig& r, const std::string& script) {
        std::size_t from = 0;
        while (from < script.size()) {
            std::size_t end = script.find(";\n", from);
            if (end == std::string::npos) end = script.size();
            std::string statement = script.substr(from, end - from);
            from = end + 2;
            const auto start = statement.find_first_not_of(" \n");
            // Each statement may get another pooled session, so the session settings stay out.
            if (start == std::string::npos || statement.compare(start, 4, "SET ") == 0) continue;
            ASSERT_EQ(first_cell(r, statement).rfind("query failed", 0), std::string::npos)
                << statement.substr(0, 200);
        }
    }

    // Runs the script through the engine's own client: empty when it succeeded, else what the
    // client said.
    std::string run_client(const Engine& e, const std::filesystem::path& script) {
        if (!e.password_variable.empty())
            ::setenv(e.password_variable.c_str(), e.password.c_str(), 1);
        const auto said = folder / "cli.txt";
        const std::string command = e.cli + " < " + shell_word(script.string()) + " > " +
                                    shell_word(said.string()) + " 2>&1";
        const int status = std::system(command.c_str());
        if (!e.password_variable.empty()) ::unsetenv(e.password_variable.c_str());
        std::string out = status == 0 ? std::string() : "exit " + std::to_string(status) + ": ";
        if (status != 0) out += read(said);
        std::filesystem::remove(said);
        return out;
    }

    void round_trip(const storage::StoredConnectionConfig& r, const Engine& e);
    void script_recreates(const storage::StoredConnectionConfig& r, const std::string& schema,
                          std::uint8_t dialect, const std::string& definition);
    void script_runs_as_written(const storage::StoredConnectionConfig& r, const Engine& e,
                                const std::vector<std::string>& definition);
    void line_breaks_survive_the_client(const storage::StoredConnectionConfig& r, const Engine& e,
                                        const LineBreakTable& table);

    std::atomic<std::uint64_t> progress{0};
};

constexpr const char* kRecursiveFill =
    "INSERT INTO exp_rows (id, name) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM "
    "s WHERE n < 5000) "
    "SELECT n, 'row ' || n || ', \"q\"' FROM s";

void TableExport::round_trip(const storage::StoredConnectionConfig& r, const Engine& e) {
    first_cell(r, "DROP TABLE IF EXISTS exp_rows");
    ASSERT_EQ(first_cell(r, "CREATE TABLE exp_rows (id INTEGER, name VARCHAR(64))")
                  .rfind("query failed", 0),
              std::string::npos);
    const std::string filled = first_cell(r, e.fill);
    ASSERT_EQ(filled.rfind("query failed", 0), std::string::npos) << filled;
    std::atomic<bool> cancel{false};

    const auto dir = folder / e.name;
    std::filesystem::create_directories(dir);
    const auto csv = dir / "exp_rows.csv";
    const auto written = run(r, e.schema, "exp_rows", transfer::ExportFormat{}, csv, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(written))
        << std::get<transfer::outcome::Failed>(written).message;
    EXPECT_EQ(std::get<transfer::outcome::Done>(written).rows, 5000u);
    EXPECT_EQ(progress.load(), 5000u);
    const std::string text = read(csv);
    EXPECT_TRUE(text.starts_with("id,name\n")) << text.substr(0, 80);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5001);
    EXPECT_NE(text.find("\n4321,\"row 4321, \"\"q\"\"\"\n"), std::string::npos);
    EXPECT_EQ(files_in(dir), 1u);

    // The tab's filter and sort: only its rows, in its order.
    {
        using db::driver::FilterOperator;
        TableSource filtered{e.schema, "exp_rows", storage::make_driver_opener(shared_manager(), r),
                             0};
        filtered.filter = db::driver::GridQuery{
            {{"id", {db::driver::CellValue::from_int(4990)}, FilterOperator::Gt},
             {"id", {db::driver::CellValue::from_int(4995)}, FilterOperator::Ne}},
            db::driver::SortSpec{"id", db::driver::SortDirection::Descending}};
        const auto path = dir / "filtered.csv";
        const auto done =
            write_table_export(filtered, transfer::ExportFormat{}, false, path, progress, cancel);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
            << std::get<transfer::outcome::Failed>(done).message;
        EXPECT_EQ(std::get<transfer::outcome::Done>(done).rows, 9u);
        std::string expected = "id,name\n";
        for (int id = 5000; id > 4990; --id)
            if (id != 4995)
                expected += std::to_string(id) + ",\"row " + std::to_string(id) + ", \"\"q\"\"\"\n";
        EXPECT_EQ(read(path), expected);
        std::filesystem::remove(path);
    }

    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql = {"exp_rows", 100, false, false, e.dialect, {}, std::nullopt, std::nullopt, {}};
    const auto script_path = dir / "exp_rows.sql";
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
        run(r, e.schema, "exp_rows", sql, script_path, cancel)));
    const std::string script = read(script_path);
    first_cell(r, "DELETE FROM exp_rows");
    replay(r, script);
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM exp_rows"), "5000");
    EXPECT_EQ(first_cell(r, "SELECT name FROM exp_rows WHERE id = 4321"), "row 4321, \"q\"");
    // The whole script, preamble included, through the engine's own client.
    if (!e.cli.empty()) {
        first_cell(r, "DELETE FROM exp_rows");
        EXPECT_EQ(run_client(e, script_path), "");
        EXPECT_EQ(first_cell(r, "SELECT count(*) FROM exp_rows"), "5000");
        EXPECT_EQ(first_cell(r, "SELECT name FROM exp_rows WHERE id = 4321"), "row 4321, \"q\"");
    }

    // A table that is gone: the engine's error naming it, and no file.
    first_cell(r, "DROP TABLE exp_rows");
    const auto gone =
        run(r, e.schema, "exp_rows", transfer::ExportFormat{}, dir / "gone.csv", cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(gone));
    EXPECT_NE(std::get<transfer::outcome::Failed>(gone).message.find("exp_rows"), std::string::npos)
        << std::get<transfer::outcome::Failed>(gone).message;
    EXPECT_EQ(files_in(dir), 2u);
}

TEST_F(TableExport, SqliteTableToCsvAndSqlAndBack) {
    const auto r = sqlite_record("lite");
    round_trip(
        r, {"sqlite", "main", 2, kRecursiveFill, "sqlite3 -bail " + shell_word(r.path->string())});
}

TEST_F(TableExport, DuckDbTableToCsvAndSqlAndBack) {
    const auto d = duckdb_record("duck");
    round_trip(
        d, {"duckdb", "main", 3,
            "INSERT INTO exp_rows SELECT i, 'row ' || i || ', \"q\"' FROM range(1, 5001) t(i)"});
}

TEST_F(TableExport, PostgresTableToCsvAndSqlAndBack) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    round_trip(
        postgres_record(pg, "pg"),
        {"postgres", "public", 1,
         "INSERT INTO exp_rows SELECT i, 'row ' || i || ', \"q\"' FROM generate_series(1, 5000) i",
         "psql -X -q -v ON_ERROR_STOP=1 " +
             shell_word("host=" + pg.host + " port=" + std::to_string(pg.port) +
                        " user=" + pg.user + " dbname=" + pg.database),
         "PGPASSWORD", pg.password});
}

TEST_F(TableExport, MariaDbTableToCsvAndSqlAndBack) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    round_trip(
        mariadb_record(maria, "maria"),
        {"mariadb", maria.database, 0,
         // The server stops recursion at 1000 steps: 100 times 50.
         "INSERT INTO exp_rows (id, name) WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 "
         "FROM s "
         "WHERE n < 99) SELECT a.n * 50 + b.n + 1, CONCAT('row ', a.n * 50 + b.n + 1, ', \"q\"') "
         "FROM s a JOIN s b ON b.n < 50",
         "mariadb --no-defaults -h " + maria.host + " -P " + std::to_string(maria.port) + " -u " +
             shell_word(maria.native_password.user) + " " + shell_word(maria.database),
         "MYSQL_PWD", maria.native_password.password});
}

// A script that recreates its table: the definition first, the generated column left to the engine.
void TableExport::script_recreates(const storage::StoredConnectionConfig& r,
                                   const std::string& schema, std::uint8_t dialect,
                                   const std::string& definition) {
    first_cell(r, "DROP TABLE IF EXISTS exp_gen");
    ASSERT_EQ(first_cell(r, definition).rfind("query failed", 0), std::string::npos)
        << first_cell(r, definition);
    first_cell(r, "INSERT INTO exp_gen (a) VALUES (1), (2), (3)");
    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = "exp_gen";
    sql.sql.dialect = dialect;
    sql.sql.drop_table = true;
    std::atomic<bool> cancel{false};
    const auto path = folder / "exp_gen.sql";
    const auto done = run(r, schema, "exp_gen", sql, path, cancel, true);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
        << std::get<transfer::outcome::Failed>(done).message;
    const std::string script = read(path);
    const std::string q = dialect == 0 ? "`" : "\"";
    EXPECT_NE(script.find("INSERT INTO " + q + "exp_gen" + q + " (" + q + "a" + q + ") VALUES"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("CREATE TABLE"), std::string::npos) << script;
    first_cell(r, "DROP TABLE exp_gen");
    replay(r, script);
    EXPECT_EQ(first_cell(r, "SELECT sum(b) FROM exp_gen"), "12");
}

TEST_F(TableExport, SqlScriptsCreateTheTableAndLeaveGeneratedColumnsOut) {
    script_recreates(
        sqlite_record("gen"), "main", 2,
        "CREATE TABLE exp_gen (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED)");
    script_recreates(duckdb_record("gen"), "main", 3,
                     "CREATE TABLE exp_gen (a INTEGER, b INTEGER AS (a * 2))");
}

TEST_F(TableExport, MariaDbScriptCreatesTheTableAndLeavesGeneratedColumnsOut) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    script_recreates(mariadb_record(maria, "maria-gen"), maria.database, 0,
                     "CREATE TABLE exp_gen (a INT, b INT AS (a * 2) STORED)");
}

// The script read by the mariadb client in a session of another zone, as a user's may be, from a
// server in a third: the rows and the definition's TIMESTAMP default keep their instants.
TEST_F(TableExport, MariaDbScriptGivesTimestampsBackAsTheSameInstantsInAnotherZone) {
    VELMO_REQUIRE_SERVER(plain, test::MariaDbZoneServer::open());
    test::MariaDbServerZone zone(plain, "-05:00");
    const auto& maria = plain.server();
    const auto r = mariadb_record(maria, "maria-tz");
    first_cell(r, "DROP TABLE IF EXISTS exp_tz");
    ASSERT_EQ(first_cell(r,
                         "CREATE TABLE exp_tz (id INT, at TIMESTAMP NULL DEFAULT '2000-01-01 "
                         "00:00:00')")
                  .rfind("query failed", 0),
              std::string::npos);
    first_cell(r, "INSERT INTO exp_tz VALUES (1, FROM_UNIXTIME(1700000000)), (2, NULL)");
    const std::string instants =
        "SELECT GROUP_CONCAT(id, ':', IFNULL(UNIX_TIMESTAMP(at), 'null'), ':', "
        "UNIX_TIMESTAMP(DEFAULT(at)) ORDER BY id) FROM exp_tz";
    const std::string before = first_cell(r, instants);
    EXPECT_EQ(before, "1:1700000000:946702800,2:null:946702800");
    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = "exp_tz";
    sql.sql.dialect = 0;
    sql.sql.drop_table = true;
    std::atomic<bool> cancel{false};
    const auto path = folder / "exp_tz.sql";
    const auto done = run(r, maria.database, "exp_tz", sql, path, cancel, true);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
        << std::get<transfer::outcome::Failed>(done).message;
    first_cell(r, "DROP TABLE exp_tz");
    ::setenv("MYSQL_PWD", maria.native_password.password.c_str(), 1);
    const auto said = folder / "tz.txt";
    const std::string command =
        "mariadb --no-defaults -h " + maria.host + " -P " + std::to_string(maria.port) + " -u " +
        shell_word(maria.native_password.user) + " " +
        shell_word("--init-command=SET time_zone = '+05:00'") + " " + shell_word(maria.database) +
        " < " + shell_word(path.string()) + " > " + shell_word(said.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read(said);
    ::unsetenv("MYSQL_PWD");
    EXPECT_EQ(first_cell(r, instants), before) << read(path);
    first_cell(r, "DROP TABLE exp_tz");
}

// A MariaDB table's SQL export keeps each INSERT within the server's max_allowed_packet (16 MiB
// on the test server): binaries written as hex and escaped texts that pass it together go in
// statements of their own, which the mariadb client runs; a value no statement can hold is
// refused naming its table and row, and no file is left.
TEST_F(TableExport, MariaDbScriptKeepsEachInsertWithinThePacketLimit) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto r = mariadb_record(maria, "maria-packet");
    const std::string table = "exp_packet_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    ASSERT_EQ(first_cell(r, "CREATE TABLE " + table + " (id INT, b LONGBLOB, t LONGTEXT)")
                  .rfind("query failed", 0),
              std::string::npos);
    first_cell(r, "INSERT INTO " + table +
                      " VALUES (1, REPEAT(X'AB01', 1500000), NULL), (2, REPEAT(X'AB02', 1500000), "
                      "NULL), (3, NULL, REPEAT('''\\\\x', 1200000)), (4, NULL, REPEAT('''\\\\y', "
                      "1200000))");
    const std::string compare =
        "SELECT GROUP_CONCAT(id, ':', IFNULL(MD5(b), '-'), ':', "
        "IFNULL(MD5(t), '-') ORDER BY id) FROM " +
        table;
    const std::string before = first_cell(r, compare);
    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = table;
    sql.sql.dialect = 0;
    std::atomic<bool> cancel{false};
    const auto path = folder / (table + ".sql");
    const auto done = run(r, maria.database, table, sql, path, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
        << std::get<transfer::outcome::Failed>(done).message;
    first_cell(r, "DELETE FROM " + table);
    const Engine client = mariadb_client(maria);
    ::setenv(client.password_variable.c_str(), client.password.c_str(), 1);
    const auto said = folder / "packet-cli.txt";
    const std::string command = client.cli + " < " + shell_word(path.string()) + " > " +
                                shell_word(said.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read(said);
    ::unsetenv(client.password_variable.c_str());
    EXPECT_EQ(first_cell(r, compare), before);

    first_cell(r, "INSERT INTO " + table + " VALUES (5, REPEAT(X'CD', 9000000), NULL)");
    std::filesystem::remove(path);
    const auto refused = run(r, maria.database, table, sql, path, cancel);
    const auto* failed = std::get_if<transfer::outcome::Failed>(&refused);
    ASSERT_TRUE(failed) << "a script the server could not run back was written";
    EXPECT_THAT(failed->message, ::testing::HasSubstr("Row 5 of table " + table));
    EXPECT_FALSE(std::filesystem::exists(path));
    first_cell(r, "DROP TABLE " + table);
}

// A query result of the MySQL family exported from the dialog as SQL: a row no statement can
// hold within the server's packet is refused in the dialog naming its row, and the file already
// at the target stays as it was.
TEST_F(TableExport, MariaDbResultScriptRefusesARowPastThePacketInTheDialog) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto driver = storage::open_logged_driver(manager(), mariadb_record(maria, "maria-rpacket"));
    ASSERT_TRUE(driver) << driver.error().display();
    auto rows = std::make_shared<db::driver::ResultSet>(std::vector<db::driver::ResultColumn>{
        {"id", std::string("INT")}, {"b", std::string("LONGBLOB")}});
    rows->append_row(std::vector<db::driver::CellValue>{db::driver::CellValue::from_int(1),
                                                        db::driver::CellValue::from_bytes("a")});
    rows->append_row(std::vector<db::driver::CellValue>{
        db::driver::CellValue::from_int(2),
        db::driver::CellValue::from_bytes(std::string(9'000'000, '\xcd'))});
    RowsSource source;
    source.rows = rows;
    source.dialect = db::driver::kDialectMySql;
    source.driver = *driver;
    const auto target = folder / "result-packet.sql";
    std::ofstream(target) << "kept";
    QWidget window;
    window.resize(900, 700);
    window.show();
    QPointer<ExportDialog> dialog = open_for_rows(source, &window);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format2"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until(
        [&] { return dialog->format().kind == transfer::FormatKind::Sql; }));
    dialog->start_export(target.string());
    ASSERT_TRUE(test::process_events_until([&] { return !dialog->running(); }, 60000));
    ASSERT_TRUE(dialog->error().has_value()) << "a script the server could not run back";
    EXPECT_THAT(*dialog->error(), ::testing::HasSubstr("Row 2 of table query_result"));
    auto* shown = dialog->findChild<QLabel*>("transfer-error-text");
    ASSERT_NE(shown, nullptr);
    EXPECT_THAT(shown->text().toStdString(), ::testing::HasSubstr("max_allowed_packet"));
    EXPECT_EQ(read(target), "kept");
    dialog->cancel();
}

// A table with an index and comments: its script, run whole as it stands (through the engine's own
// client where there is one), makes the same table with the same rows. `definition` names the
// table {table}.
void TableExport::script_runs_as_written(const storage::StoredConnectionConfig& r, const Engine& e,
                                         const std::vector<std::string>& definition) {
    SCOPED_TRACE(e.name);
    const std::string table = "exp_idx_" + std::to_string(::getpid());
    const auto named = [&](std::string sql) {
        for (auto at = sql.find("{table}"); at != std::string::npos; at = sql.find("{table}"))
            sql.replace(at, 7, table);
        return sql;
    };
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    for (const std::string& statement : definition)
        ASSERT_EQ(first_cell(r, named(statement)).rfind("query failed", 0), std::string::npos)
            << named(statement);
    first_cell(r, "INSERT INTO " + table + " (a, b) VALUES (1, 'x'), (2, 'y')");
    auto driver = storage::open_logged_driver(manager(), r);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto before = (*driver)->describe_table(e.schema, table);
    ASSERT_TRUE(before) << before.error().display();

    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = table;
    sql.sql.dialect = e.dialect;
    sql.sql.drop_table = true;
    std::atomic<bool> cancel{false};
    const auto path = folder / (std::string(e.name) + "_idx.sql");
    const auto done = run(r, e.schema, table, sql, path, cancel, true);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
        << std::get<transfer::outcome::Failed>(done).message;
    const std::string script = read(path);
    first_cell(r, "DROP TABLE " + table);
    if (e.cli.empty()) {
        const std::string ran = first_cell(r, script);
        EXPECT_EQ(ran.rfind("query failed", 0), std::string::npos) << ran << "\n" << script;
    } else {
        if (!e.password_variable.empty())
            ::setenv(e.password_variable.c_str(), e.password.c_str(), 1);
        const auto said = folder / "idx-cli.txt";
        const std::string command =
            e.cli + " < " + shell_word(path.string()) + " > " + shell_word(said.string()) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read(said) << "\n" << script;
        if (!e.password_variable.empty()) ::unsetenv(e.password_variable.c_str());
    }
    const auto after = (*driver)->describe_table(e.schema, table);
    ASSERT_TRUE(after) << after.error().display() << "\n" << script;
    EXPECT_EQ(after->ddl, before->ddl) << script;
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM " + table), "2") << script;
    first_cell(r, "DROP TABLE " + table);
}

TEST_F(TableExport, FileEngineScriptsOfIndexedAndCommentedTablesRunAsWritten) {
    const auto d = duckdb_record("duck-idx");
    script_runs_as_written(
        d, {"duckdb", "main", 3, ""},
        {"CREATE TABLE {table} (a INTEGER, b VARCHAR)", "CREATE INDEX {table}_a ON {table} (a)",
         "COMMENT ON TABLE {table} IS 'it''s kept'", "COMMENT ON COLUMN {table}.b IS 'bee'",
         "COMMENT ON INDEX {table}_a IS 'by a'"});
    const auto r = sqlite_record("lite-idx");
    script_runs_as_written(
        r, {"sqlite", "main", 2, "", "sqlite3 -bail " + shell_word(r.path->string())},
        {"CREATE TABLE {table} (a INTEGER, b TEXT)", "CREATE INDEX {table}_a ON {table} (a)"});
}

TEST_F(TableExport, PostgresScriptOfAnIndexedAndCommentedTableRunsAsWritten) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    script_runs_as_written(
        postgres_record(pg, "pg-idx"),
        {"postgres", "public", 1, "",
         "psql -X -q -v ON_ERROR_STOP=1 " +
             shell_word("host=" + pg.host + " port=" + std::to_string(pg.port) +
                        " user=" + pg.user + " dbname=" + pg.database),
         "PGPASSWORD", pg.password},
        {"CREATE TABLE {table} (a integer, b text)", "CREATE INDEX {table}_a ON {table} (a)",
         "COMMENT ON TABLE {table} IS 'it''s kept'", "COMMENT ON COLUMN {table}.b IS 'bee'"});
}

TEST_F(TableExport, MariaDbScriptOfAnIndexedAndCommentedTableRunsAsWritten) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    script_runs_as_written(
        mariadb_record(maria, "maria-idx"), mariadb_client(maria),
        {"CREATE TABLE {table} (a INT, b VARCHAR(10) COMMENT 'bee', KEY {table}_a (a)) COMMENT "
         "'it''s kept'"});
}

// A table whose triggers change or refuse inserted rows: the script with its definition makes
// them after the rows, so the engine's client gives back the rows as they were, triggers and all.
TEST_F(TableExport, SqlScriptsMakeTheTableTriggersAfterItsRows) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    struct Case {
        storage::StoredConnectionConfig record;
        Engine engine;
        std::vector<std::string> setup;  // exp_trig (id, name) with rows, then its triggers
        std::string rows;                // the rows as one text
        std::string triggers;            // how many the table has, when its definition holds them
    };
    std::vector<Case> cases;
    {
        auto r = sqlite_record("trig-lite");
        cases.push_back(
            {r,
             {"sqlite", "main", 2, "", "sqlite3 -bail " + shell_word(r.path->string())},
             {"CREATE TABLE exp_trig (id INTEGER PRIMARY KEY, name TEXT)",
              "INSERT INTO exp_trig VALUES (1, 'a'), (2, 'it''s'), (3, 'c')",
              "CREATE TRIGGER exp_trig_mark AFTER INSERT ON exp_trig BEGIN\n  UPDATE exp_trig SET "
              "name = name || '!' WHERE id = NEW.id;\nEND",
              "CREATE TRIGGER exp_trig_shut BEFORE INSERT ON exp_trig WHEN NEW.id > 2 BEGIN SELECT "
              "RAISE(ABORT, 'refused'); END"},
             "SELECT group_concat(id || ':' || name, ',') FROM (SELECT * FROM exp_trig ORDER BY "
             "id)",
             "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
             "'exp_trig'"});
    }
    cases.push_back(
        {postgres_record(pg, "trig-pg"),
         {"postgres", "public", 1, "",
          "psql -X -q -v ON_ERROR_STOP=1 " +
              shell_word("host=" + pg.host + " port=" + std::to_string(pg.port) +
                         " user=" + pg.user + " dbname=" + pg.database),
          "PGPASSWORD", pg.password},
         {"CREATE TABLE exp_trig (id INTEGER PRIMARY KEY, name TEXT)",
          "INSERT INTO exp_trig VALUES (1, 'a'), (2, 'it''s'), (3, 'c')",
          "CREATE OR REPLACE FUNCTION exp_trig_mark() RETURNS trigger LANGUAGE plpgsql AS $$ "
          "BEGIN NEW.name := NEW.name || '!'; RETURN NEW; END $$",
          "CREATE OR REPLACE FUNCTION exp_trig_shut() RETURNS trigger LANGUAGE plpgsql AS $$ "
          "BEGIN RAISE EXCEPTION 'refused'; END $$",
          "CREATE TRIGGER \"exp trig mark\" BEFORE INSERT ON exp_trig FOR EACH ROW EXECUTE "
          "FUNCTION exp_trig_mark()",
          "CREATE TRIGGER exp_trig_shut BEFORE INSERT ON exp_trig FOR EACH ROW WHEN (NEW.id > "
          "2) EXECUTE FUNCTION exp_trig_shut()"},
         "SELECT string_agg(id || ':' || name, ',' ORDER BY id) FROM exp_trig",
         "SELECT count(*) FROM pg_trigger WHERE tgrelid = 'exp_trig'::regclass"});
    // Its definition holds no triggers, so the script makes none.
    cases.push_back(
        {mariadb_record(maria, "trig-maria"),
         {"mariadb", maria.database, 0, "",
          "mariadb --no-defaults -h " + maria.host + " -P " + std::to_string(maria.port) + " -u " +
              shell_word(maria.native_password.user) + " " + shell_word(maria.database),
          "MYSQL_PWD", maria.native_password.password},
         {"CREATE TABLE exp_trig (id INT PRIMARY KEY, name TEXT)",
          "INSERT INTO exp_trig VALUES (1, 'a'), (2, 'it''s'), (3, 'c')",
          "CREATE TRIGGER exp_trig_mark BEFORE INSERT ON exp_trig FOR EACH ROW SET NEW.name = "
          "CONCAT(NEW.name, '!')"},
         "SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM exp_trig",
         ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine.name);
        first_cell(c.record, "DROP TABLE IF EXISTS exp_trig");
        for (const auto& statement : c.setup)
            ASSERT_EQ(first_cell(c.record, statement).rfind("query failed", 0), std::string::npos)
                << first_cell(c.record, statement);
        const std::string rows = first_cell(c.record, c.rows);
        ASSERT_EQ(rows, "1:a,2:it's,3:c");
        transfer::ExportFormat sql;
        sql.kind = transfer::FormatKind::Sql;
        sql.sql.table = "exp_trig";
        sql.sql.dialect = c.engine.dialect;
        sql.sql.drop_table = true;
        std::atomic<bool> cancel{false};
        const auto path = folder / (std::string(c.engine.name) + "-trig.sql");
        const auto done = run(c.record, c.engine.schema, "exp_trig", sql, path, cancel, true);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
            << std::get<transfer::outcome::Failed>(done).message;
        first_cell(c.record, "DROP TABLE exp_trig");
        EXPECT_EQ(run_client(c.engine, path), "") << read(path);
        EXPECT_EQ(first_cell(c.record, c.rows), rows) << read(path);
        if (!c.triggers.empty()) {
            EXPECT_EQ(first_cell(c.record, c.triggers), "2") << read(path);
        }
        first_cell(c.record, "DROP TABLE exp_trig");
    }
}

TEST_F(TableExport, StopMidwayAndBadTargetsLeaveNoFile) {
    auto r = sqlite_record("stop");
    first_cell(r, "CREATE TABLE big (id INTEGER, note TEXT)");
    first_cell(r,
               "INSERT INTO big WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s "
               "WHERE n < 300000) "
               "SELECT n, 'a fairly long text value for the file' FROM s");
    const auto dir = folder / "out";
    std::filesystem::create_directories(dir);
    const auto target = dir / "big.csv";
    std::ofstream(target) << "old";

    std::atomic<bool> cancel{false};
    std::jthread stopper([&] {
        while (progress.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel.store(true);
    });
    const auto stopped = run(r, "main", "big", transfer::ExportFormat{}, target, cancel);
    stopper.join();
    EXPECT_TRUE(std::holds_alternative<transfer::outcome::Cancelled>(stopped));
    EXPECT_LT(progress.load(), 300000u);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(files_in(dir), 1u);

    // A folder that cannot hold the file: no database work, the reason in the message.
    cancel = false;
    const auto nowhere =
        run(r, "main", "big", transfer::ExportFormat{}, dir / "missing" / "x.csv", cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(nowhere));
    EXPECT_TRUE(
        std::get<transfer::outcome::Failed>(nowhere).message.starts_with("Cannot create file: "));
    EXPECT_EQ(progress.load(), 0u);

    // An empty table still writes its header line.
    first_cell(r, "CREATE TABLE empty_t (a INTEGER, b TEXT)");
    const auto empty =
        run(r, "main", "empty_t", transfer::ExportFormat{}, dir / "empty.csv", cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(empty));
    EXPECT_EQ(std::get<transfer::outcome::Done>(empty).rows, 0u);
    EXPECT_EQ(read(dir / "empty.csv"), "a,b\n");
}

// A SQLite text holds any bytes. The JSON file of one that is not UTF-8 (an invalid byte, a
// surrogate) is refused with no file left, where it held U+FFFD; so is one of a column holding
// bytes and texts whose strings would read the same; every other value reads back through a
// JSON parser as it is stored: integers at the ends of 64 bits, floats to the bit, texts with
// line breaks, tabs and NUL, and bytes as their 0x hex.
TEST_F(TableExport, SqliteJsonGivesEachValueBackOrRefusesIt) {
    auto r = sqlite_record("json");
    first_cell(r, "CREATE TABLE j (id INTEGER, i INTEGER, f REAL, t TEXT, b BLOB)");
    const std::string filled =
        first_cell(r,
                   "INSERT INTO j VALUES "
                   "(1, 9223372036854775807, -0.0, 'caf\u00e9 \U0001F600', x'00ff7f80'), "
                   "(2, -9223372036854775808, 5e-324, 'a' || char(13, 10) || 'b' || char(13) || "
                   "'c' || char(9) || 'd' || char(0) || 'e', x''), "
                   "(3, 9007199254740993, 1.7976931348623157e308, '', NULL)");
    ASSERT_EQ(filled.rfind("query failed", 0), std::string::npos) << filled;
    const auto written = json_export(r, db::driver::kDialectSqlite, "j");
    ASSERT_TRUE(written) << written.error();
    const auto rows = nlohmann::json::parse(*written);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        const auto id = row["id"].get<std::int64_t>();
        const std::string where = " WHERE id = " + std::to_string(id);
        EXPECT_EQ(std::to_string(row["i"].get<std::int64_t>()),
                  first_cell(r, "SELECT i FROM j" + where));
        const std::string stored = first_cell(r, "SELECT f FROM j" + where);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(row["f"].get<double>()),
                  std::bit_cast<std::uint64_t>(std::strtod(stored.c_str(), nullptr)))
            << id << ": " << stored;
        EXPECT_EQ(hex_text(row["t"].get<std::string>()),
                  first_cell(r, "SELECT lower(hex(t)) FROM j" + where))
            << id;
        const std::string blob = row["b"].is_null() ? "NULL" : row["b"].get<std::string>();
        EXPECT_EQ(
            first_cell(
                r, "SELECT CASE WHEN b IS NULL THEN 'NULL' ELSE '0x' || lower(hex(b)) END FROM j" +
                       where),
            blob)
            << id;
    }

    first_cell(r, "CREATE TABLE bad (id INTEGER, t TEXT)");
    first_cell(r,
               "INSERT INTO bad VALUES (1, 'fine'), (2, CAST(x'61ff62' AS TEXT)), "
               "(3, CAST(x'eda080' AS TEXT))");
    for (const char* where : {"id <> 3", "id <> 2"}) {
        first_cell(r, "DROP TABLE IF EXISTS bad_one");
        first_cell(r, std::string("CREATE TABLE bad_one AS SELECT * FROM bad WHERE ") + where);
        const auto refused = json_export(r, db::driver::kDialectSqlite, "bad_one");
        ASSERT_FALSE(refused) << *refused;
        EXPECT_EQ(refused.error(),
                  "The value of column t (TEXT) cannot be written as JSON: it holds bytes that are "
                  "not UTF-8 text, which a JSON string would not give back unchanged; use SQL "
                  "INSERT statements instead");
    }

    // Any column may hold bytes and texts, both JSON strings: the bytes' 0x string reads as the
    // text where the column is not read as bytes, a text as bytes where it is. A number stays
    // a JSON number.
    struct Mixed {
        const char* type;
        const char* kept;
        const char* kept_json;
        const char* refused;
        std::string message;
    };
    const std::string bytes_read_as_text =
        " cannot be written as JSON: it holds bytes, whose 0x string reads the same as a text of "
        "this column; use SQL INSERT statements instead";
    const Mixed mixed[] = {
        {"TEXT", "'0x41'", "\"0x41\"", "x'41'",
         "The value of column c (TEXT)" + bytes_read_as_text},
        {"INTEGER", "7", "7", "x'41'", "The value of column c (INTEGER)" + bytes_read_as_text},
        {"", "'0x41'", "\"0x41\"", "x'41'", "The value of column c ()" + bytes_read_as_text},
        {"BLOB", "x'41'", "\"0x41\"", "'0x41'",
         "The value of column c (BLOB) cannot be written as JSON: it holds a text in this binary "
         "column, whose strings read as the 0x literals of bytes; use SQL INSERT statements "
         "instead"},
        {"BLOB", "7", "7", "'x'",
         "The value of column c (BLOB) cannot be written as JSON: it holds a text in this binary "
         "column, whose strings read as the 0x literals of bytes; use SQL INSERT statements "
         "instead"},
    };
    for (const auto& m : mixed) {
        SCOPED_TRACE(std::string(m.type) + " " + m.refused);
        first_cell(r, "DROP TABLE IF EXISTS mixed");
        first_cell(r, std::string("CREATE TABLE mixed (id INTEGER, c ") + m.type + ")");
        const std::string inserted = first_cell(
            r, std::string("INSERT INTO mixed VALUES (1, ") + m.kept + "), (2, " + m.refused + ")");
        ASSERT_EQ(inserted.rfind("query failed", 0), std::string::npos) << inserted;
        const auto refused = json_export(r, db::driver::kDialectSqlite, "mixed");
        ASSERT_FALSE(refused) << *refused;
        EXPECT_EQ(refused.error(), m.message);
        first_cell(r, "DELETE FROM mixed WHERE id = 2");
        const auto kept = json_export(r, db::driver::kDialectSqlite, "mixed");
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(nlohmann::json::parse(*kept)[0]["c"].dump(), m.kept_json);
    }
}

// sqlite3 and mariadb read a script line by line and drop the carriage return before each line
// feed, inside a literal too, so a text's CR LF written raw would come back as LF alone: every
// form of line break, beside quotes, backslashes and NUL, in columns of other character sets and
// of bytes, comes back byte for byte through the engine's client, through the program's own
// restore and through a replay of each statement. Each row reads back with its text's length and
// count of returns, so that a return lost from a long text shows too.

void TableExport::line_breaks_survive_the_client(const storage::StoredConnectionConfig& r,
                                                 const Engine& e, const LineBreakTable& table) {
    // Of this process alone: other runs share the server's database.
    const std::string lb = "lb_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + lb);
    ASSERT_EQ(first_cell(r, "CREATE TABLE " + lb + " (id INTEGER, " + table.columns + ")")
                  .rfind("query failed", 0),
              std::string::npos);
    const std::string filled = first_cell(r, "INSERT INTO " + lb + " VALUES " + table.values);
    ASSERT_EQ(filled.rfind("query failed", 0), std::string::npos) << filled;
    const auto rows = [&] {
        std::string all;
        for (int id = 1; id <= table.rows; ++id)
            all += first_cell(r, "SELECT " + table.row_text + " FROM " + lb +
                                     " WHERE id = " + std::to_string(id)) +
                   "\n";
        return all;
    };
    const std::string stored = rows();
    ASSERT_NE(stored.find("0D0A"), std::string::npos) << stored;

    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql = {lb, 100, false, false, e.dialect, {}, std::nullopt, std::nullopt, {}};
    std::atomic<bool> cancel{false};
    const auto script_path = folder / (std::string(e.name) + "-" + lb + ".sql");
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(
        run(r, e.schema, lb, sql, script_path, cancel)));

    first_cell(r, "DELETE FROM " + lb);
    ASSERT_EQ(run_client(e, script_path), "");
    EXPECT_EQ(rows(), stored) << "the engine's client";

    first_cell(r, "DELETE FROM " + lb);
    transfer::backup::RestoreProgress restore_progress;
    const auto restored = transfer::backup::open_restore_file(
        storage::make_driver_opener(shared_manager(), r), script_path, e.schema,
        transfer::backup::RestoreErrorPolicy::Stop, restore_progress);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(std::holds_alternative<transfer::backup::run_end::Finished>(restored->end))
        << transfer::backup::run_end_text(*restored);
    EXPECT_EQ(rows(), stored) << "the program's restore";

    first_cell(r, "DELETE FROM " + lb);
    replay(r, read(script_path));
    EXPECT_EQ(rows(), stored) << "a replay";
    first_cell(r, "DROP TABLE " + lb);
}

TEST_F(TableExport, ScriptTextsKeepTheirCarriageReturnsInTheEnginesClient) {
    const auto lite = sqlite_record("crlf");
    line_breaks_survive_the_client(
        lite,
        {"sqlite", "main", 2, "", "sqlite3 -bail " + shell_word(lite.path.value_or("").string())},
        {"t TEXT, b BLOB",
         "(1, 'a\r\nb', NULL), (2, '\r\n', NULL), (3, 'x\r\r\ny', NULL), (4, 'end\r', NULL), "
         "(5, '\nlf', NULL), (6, 'lone\rcr', NULL), (7, 'it''s \r\n', NULL), (8, '', NULL), "
         "(9, NULL, NULL), (10, '\rstart''\r', X'0D0A'), "
         "(11, '''\r\n''\\\r\n\\', X'5C0D0A27'), (12, CAST(X'610D0A0062' AS TEXT), NULL), "
         "(13, CAST(X'FF0D0A0D' AS TEXT), NULL), "
         "(14, replace(printf('%.*c', 30000, 'x'), 'x', 'a' || char(13) || char(10)), NULL)",
         14,
         "coalesce(hex(t), 'null') || ' ' || coalesce(hex(b), 'null') || ' ' || "
         "coalesce(length(CAST(t AS BLOB)), 'null') || ' ' || "
         "coalesce(length(t) - length(replace(t, char(13), '')), 'null')"});
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    line_breaks_survive_the_client(
        mariadb_record(maria, "maria-crlf"), mariadb_client(maria),
        {"t MEDIUMTEXT, l VARCHAR(20) CHARACTER SET latin1, c VARCHAR(20) COLLATE utf8mb4_bin, "
         "vb VARBINARY(20), bl BLOB",
         "(1, 'a\r\nb', NULL, NULL, NULL, NULL), (2, '\r\n', NULL, NULL, NULL, NULL), "
         "(3, 'x\r\r\ny', NULL, NULL, NULL, NULL), (4, 'end\r', NULL, NULL, NULL, NULL), "
         "(5, '\nlf', NULL, NULL, NULL, NULL), (6, 'lone\rcr', NULL, NULL, NULL, NULL), "
         "(7, 'it''s \r\n', NULL, NULL, NULL, NULL), (8, '', NULL, NULL, NULL, NULL), "
         "(9, NULL, NULL, NULL, NULL, NULL), "
         "(10, '\rstart''\r', _utf8mb4 X'C3A90D0A', _utf8mb4 X'C3840D0A62', X'0D0A', "
         "X'0D0A00FF'), "
         "(11, _utf8mb4 X'270D0A275C0D0A5C', 'x\r\n''', '\r\n''\r', X'5C0D0A27', X'FF0D'), "
         "(12, _utf8mb4 X'610D0A0062', NULL, NULL, NULL, NULL), "
         "(13, REPEAT(CONCAT('a', CHAR(13), CHAR(10)), 30000), NULL, NULL, NULL, NULL)",
         13,
         "CONCAT_WS(' ', COALESCE(HEX(t), 'null'), COALESCE(HEX(l), 'null'), "
         "COALESCE(HEX(c), 'null'), COALESCE(HEX(vb), 'null'), COALESCE(HEX(bl), 'null'), "
         "COALESCE(LENGTH(t), 'null'), "
         "COALESCE(LENGTH(t) - LENGTH(REPLACE(t, CHAR(13), '')), 'null'))"});
}

// A SQLite text of bytes that are not UTF-8, in a column of any declared type or of none: the
// import reads no such field back (it stops at the first invalid sequence, or reads another
// encoding as other text), so CSV and TSV are refused, naming the column, with no file left.
TEST_F(TableExport, SqliteCsvRefusesATextThatIsNotUtf8) {
    auto r = sqlite_record("csv-utf8");
    struct Case {
        const char* type;
        const char* value;
    };
    const Case cases[] = {
        {"TEXT", "CAST(x'61ff62' AS TEXT)"},    {"TEXT", "CAST(x'eda080' AS TEXT)"},
        {"", "CAST(x'c0af' AS TEXT)"},          {"DATE", "CAST(x'32303234ff' AS TEXT)"},
        {"VARCHAR(10)", "CAST(x'ff' AS TEXT)"},
    };
    for (const Case& c : cases) {
        for (const char delimiter : {',', '\t'}) {
            SCOPED_TRACE(std::string(c.type) + " " + c.value + " " + delimiter);
            first_cell(r, "DROP TABLE IF EXISTS bad_text");
            first_cell(r, std::string("CREATE TABLE bad_text (id INTEGER, c ") + c.type + ")");
            first_cell(
                r, std::string("INSERT INTO bad_text VALUES (1, 'fine'), (2, ") + c.value + ")");
            const auto refused = sqlite_delimited_export(r, "bad_text", delimiter);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(),
                      "The value of column c (" + std::string(c.type) +
                          ") cannot be written as CSV or TSV: it holds bytes that are not UTF-8 "
                          "text, which such a text would not give back unchanged; use SQL INSERT "
                          "statements instead");
            // Without the row, the rest goes out.
            first_cell(r, "DELETE FROM bad_text WHERE id = 2");
            EXPECT_TRUE(sqlite_delimited_export(r, "bad_text", delimiter));
        }
    }
}

// A column name that is not UTF-8 in the header would not read back as that name, as a JSON key
// would not: CSV and TSV are refused, naming it, with no file left; without a header they go out.
TEST_F(TableExport, SqliteCsvRefusesAHeaderNameThatIsNotUtf8) {
    auto r = sqlite_record("csv-name");
    first_cell(r, "CREATE TABLE bad_name (id INTEGER, \"c\xff\" TEXT)");
    first_cell(r, "INSERT INTO bad_name VALUES (1, 'fine')");
    for (const char delimiter : {',', '\t'}) {
        SCOPED_TRACE(delimiter);
        const auto refused = sqlite_delimited_export(r, "bad_name", delimiter);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  "The name of column c\uFFFD cannot be written as CSV or TSV: it holds bytes that "
                  "are not UTF-8 text, which a header would not give back unchanged; use SQL "
                  "INSERT statements instead");
        EXPECT_EQ(sqlite_delimited_export(r, "bad_name", delimiter, false),
                  std::string("1") + delimiter + "fine\n");
    }
}

// A DuckDB UNION's value goes into JSON as its member's, which does not say which member it is:
// the export is refused with no file left, as the CSV export is.
TEST_F(TableExport, DuckDbJsonRefusesAUnionValue) {
    const auto d = duckdb_record("duck-union");
    first_cell(d, "CREATE TABLE u (id INTEGER, w UNION(a BIGINT, b INTEGER))");
    const std::string filled = first_cell(
        d, "INSERT INTO u VALUES (1, NULL), (2, union_value(a := 1)), (3, union_value(b := 1))");
    ASSERT_EQ(filled.rfind("query failed", 0), std::string::npos) << filled;
    const auto refused = json_export(d, db::driver::kDialectDuckDb, "u");
    ASSERT_FALSE(refused) << *refused;
    EXPECT_EQ(refused.error(),
              "The value of column w (union(a bigint, b integer)) cannot be written as JSON: no "
              "JSON value says which member of the union it is");
    // A NULL says all there is of it.
    first_cell(d, "DELETE FROM u WHERE id > 1");
    const auto kept = json_export(d, db::driver::kDialectDuckDb, "u");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(nlohmann::json::parse(*kept)[0]["w"].is_null());
}

// ClickHouse batches are formatted on the driver's thread and only their text goes to the file's
// thread: CSV, JSON and SQL over many batches are the bytes of the row stream through one
// writer, and a Stop midway leaves the target as it was.
TEST_F(TableExport, ClickHouseTableGivesTheRowStreamsBytes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto connected = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(connected) << connected.error().display();
    const std::shared_ptr<db::driver::Driver> driver = *connected;
    const std::string table = "exp_ch_" + std::to_string(::getpid());
    for (const std::string& sql :
         {"DROP TABLE IF EXISTS " + table,
          "CREATE TABLE " + table +
              " (id UInt32, name String, at DateTime('UTC'), f Float64, n Nullable(String)) "
              "ENGINE = MergeTree ORDER BY id",
          "INSERT INTO " + table +
              " SELECT number, concat('row ', toString(number), ', \"q\"'), toDateTime('2024-05-17 "
              "10:22:31', 'UTC') + number, number / 3, if(number % 3 = 0, NULL, 'NULL') FROM "
              "numbers(250000)"}) {
        const auto done = driver->execute(std::nullopt, sql, 0);
        ASSERT_TRUE(done) << done.error().display();
    }
    const TableSource source{
        ch.database, table,
        [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
        db::driver::kDialectClickHouse};
    const auto streamed = [&](const transfer::ExportFormat& format) {
        std::optional<transfer::ExportWriter> writer;
        std::string text;
        const auto done = driver->stream_rows(
            ch.database, table, {}, 1000, [&](const db::driver::ResultSet& batch) {
                if (!writer) writer.emplace(format, transfer::column_names(batch));
                EXPECT_TRUE(writer->write_rows(batch, 0, batch.row_count()));
                text += writer->pending();
                writer->pending().clear();
                return false;
            });
        EXPECT_TRUE(done) << done.error().display();
        if (writer) writer->finish();
        return writer ? text + writer->pending() : text;
    };
    transfer::ExportFormat json;
    json.kind = transfer::FormatKind::Json;
    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = table;
    sql.sql.dialect = db::driver::kDialectClickHouse;
    sql.sql.rows_per_insert = 300;
    // The export of a table asks the driver and reads its rows for a script; the rows streamed
    // here are written as it writes them.
    sql.sql.floats_as_bytes = db::sql::clickhouse_floats_as_bytes(*driver);
    sql.sql.rows_for_script = true;
    std::atomic<bool> cancel{false};
    for (const auto& format : {transfer::ExportFormat{}, json, sql}) {
        SCOPED_TRACE(static_cast<int>(format.kind));
        const auto path = folder / "ch.out";
        progress.store(0);
        const auto done = write_table_export(source, format, false, path, progress, cancel);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
            << std::get<transfer::outcome::Failed>(done).message;
        EXPECT_EQ(std::get<transfer::outcome::Done>(done).rows, 250000u);
        EXPECT_EQ(progress.load(), 250000u);
        EXPECT_TRUE(read(path) == streamed(format));
    }

    const auto target = folder / "stopped.csv";
    std::ofstream(target) << "old";
    progress.store(0);
    std::jthread stopper([&] {
        while (progress.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel.store(true);
    });
    const auto stopped = write_table_export(source, {}, false, target, progress, cancel);
    stopper.join();
    EXPECT_TRUE(std::holds_alternative<transfer::outcome::Cancelled>(stopped));
    EXPECT_LT(progress.load(), 250000u);
    EXPECT_EQ(read(target), "old");
    (void)driver->execute(std::nullopt, "DROP TABLE " + table, 0);
}

// Runs the statement, which must succeed; the first cell of its answer, if any.
std::string run_clickhouse(db::driver::Driver& driver, const std::string& sql) {
    const auto done = driver.execute(std::nullopt, sql, 100);
    EXPECT_TRUE(done) << sql.substr(0, 200) << ": " << done.error().display();
    const auto* rows = done ? done->first_rows() : nullptr;
    return rows && rows->row_count() > 0 ? db::driver::cell_display_text(rows->cell(0, 0))
                                         : std::string();
}

// The table's SQL script with its DROP and CREATE, as the export dialog writes it when asked for
// both.
transfer::ExportOutcome clickhouse_script(const std::shared_ptr<db::driver::Driver>& driver,
                                          const std::string& database, const std::string& table,
                                          const std::filesystem::path& path,
                                          std::atomic<std::uint64_t>& progress) {
    const TableSource source{
        database, table,
        [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
        db::driver::kDialectClickHouse};
    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = table;
    sql.sql.dialect = db::driver::kDialectClickHouse;
    sql.sql.drop_table = true;
    std::atomic<bool> cancel{false};
    return write_table_export(source, sql, true, path, progress, cancel);
}

// A ClickHouse script with DROP and CREATE, run in another database, recreates the table and its
// rows there and leaves the exported one alone; so does clickhouse-client --multiquery reading it
// (it sends an INSERT's rows only up to their line end), and reading a grid's script of the rows.
TEST_F(TableExport, ClickHouseScriptRecreatesTheTableWhereItIsRun) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto connected = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(connected) << connected.error().display();
    const std::shared_ptr<db::driver::Driver> source_driver = *connected;
    const std::string suffix = std::to_string(::getpid());
    const std::string table = "exp_where_" + suffix;
    const std::string other = ch.database + "_exp_other_" + suffix;
    const auto run_on = run_clickhouse;
    for (const std::string& sql :
         {"DROP TABLE IF EXISTS " + table, "DROP DATABASE IF EXISTS `" + other + "`",
          "CREATE DATABASE `" + other + "`",
          "CREATE TABLE " + table + " (id UInt32, name String) ENGINE = MergeTree ORDER BY id",
          "INSERT INTO " + table + " VALUES (1, 'one'), (2, 'two')"})
        run_on(*source_driver, sql);
    // An assert that returns early must not leave them on the shared server.
    struct Dropped {
        std::function<void()> drop;
        ~Dropped() { drop(); }
    } dropped{[&] {
        (void)source_driver->execute(std::nullopt, "DROP TABLE IF EXISTS " + table, 0);
        (void)source_driver->execute(std::nullopt, "DROP DATABASE IF EXISTS `" + other + "`", 0);
    }};
    const auto path = folder / "ch_where.sql";
    const auto done = clickhouse_script(source_driver, ch.database, table, path, progress);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
        << std::get<transfer::outcome::Failed>(done).message;

    test_servers::ClickHouseServer elsewhere = ch;
    elsewhere.database = other;
    auto target = test::clickhouse_driver_for(elsewhere);
    ASSERT_TRUE(target) << target.error().display();
    const std::string script = read(path);
    for (std::size_t from = 0, end = 0; from < script.size(); from = end + 2) {
        end = std::min(script.find(";\n", from), script.size());
        const std::string statement = script.substr(from, end - from);
        if (statement.find_first_not_of('\n') != std::string::npos) run_on(**target, statement);
    }
    const std::string names =
        "SELECT groupArray(name) FROM (SELECT name FROM `" + other + "`." + table + " ORDER BY id)";
    EXPECT_EQ(run_on(**target, names), "['one','two']");
    EXPECT_EQ(run_on(*source_driver, "SELECT count() FROM " + table), "2");

    ASSERT_NE(ch.tcp_port, 0);
    const Engine client{"clickhouse", other, db::driver::kDialectClickHouse, "",
                        "clickhouse-client --host " + shell_word(ch.host) + " --port " +
                            std::to_string(ch.tcp_port) + " --user " + shell_word(ch.user) +
                            " --password " + shell_word(ch.password) + " --database " +
                            shell_word(other) + " --multiquery"};
    run_on(**target, "DROP TABLE `" + other + "`." + table);
    EXPECT_EQ(run_client(client, path), "") << script;
    EXPECT_EQ(run_on(**target, names), "['one','two']") << script;

    const auto grid =
        source_driver->execute(std::nullopt, "SELECT * FROM " + table + " ORDER BY id", 100);
    ASSERT_TRUE(grid && grid->first_rows()) << (grid ? "no rows" : grid.error().display());
    transfer::ExportFormat rows_only;
    rows_only.kind = transfer::FormatKind::Sql;
    rows_only.sql.table = table;
    rows_only.sql.dialect = db::driver::kDialectClickHouse;
    std::atomic<bool> cancel{false};
    const auto grid_path = folder / "ch_grid.sql";
    const auto grid_done =
        transfer::write_export(*grid->first_rows(), rows_only, grid_path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(grid_done));
    run_on(**target, "TRUNCATE TABLE `" + other + "`." + table);
    EXPECT_EQ(run_client(client, grid_path), "") << read(grid_path);
    EXPECT_EQ(run_on(**target, names), "['one','two']") << read(grid_path);
    run_on(*source_driver, "DROP TABLE " + table);
    run_on(*source_driver, "DROP DATABASE `" + other + "`");
}

// An old server creates a LowCardinality column only with its setting on. A script that drops
// the table first turns it on before the DROP, so that running it, in the program's own restore
// or in clickhouse-client, brings the table back instead of dropping it for a CREATE that fails.
TEST_F(TableExport, ClickHouseScriptOfALowCardinalityTableRecreatesItWhereASettingIsNeeded) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto connected = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(connected) << connected.error().display();
    const std::shared_ptr<db::driver::Driver> driver = *connected;
    const std::string table = "exp_lc_" + std::to_string(::getpid());
    ASSERT_TRUE(test::run_with_low_cardinality(
        *driver, {"DROP TABLE IF EXISTS " + table,
                  "CREATE TABLE " + table +
                      " (id UInt32, tag LowCardinality(String), tags "
                      "Array(LowCardinality(String))) ENGINE = MergeTree ORDER BY id",
                  "INSERT INTO " + table + " VALUES (1, 'red', ['a', 'b']), (2, '', [])"}));
    struct Dropped {
        std::function<void()> drop;
        ~Dropped() { drop(); }
    } dropped{[&] { (void)driver->execute(std::nullopt, "DROP TABLE IF EXISTS " + table, 0); }};
    const auto path = folder / "ch_lc.sql";
    const auto done = clickhouse_script(driver, ch.database, table, path, progress);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
        << std::get<transfer::outcome::Failed>(done).message;
    // A server that knows no such setting refuses the SET before the table is dropped.
    const std::string script = read(path);
    const auto set = script.find("SET allow_experimental_low_cardinality_type = 1;\n");
    if (test::needs_low_cardinality_setting(*driver)) {
        ASSERT_NE(set, std::string::npos) << script;
        EXPECT_LT(set, script.find("DROP TABLE")) << script;
    }
    const std::string rows =
        "SELECT groupArray(concat(toString(id), ' ', tag, ' ', toTypeName(tag), "
        "' ', toTypeName(tags))) FROM (SELECT * FROM " +
        table + " ORDER BY id)";
    const std::string before = run_clickhouse(*driver, rows);
    ASSERT_EQ(before,
              "['1 red LowCardinality(String) Array(LowCardinality(String))','2  "
              "LowCardinality(String) Array(LowCardinality(String))']");

    transfer::backup::RestoreProgress restore_progress;
    const auto restored = transfer::backup::open_restore_file(
        [driver]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
            return driver;
        },
        path, ch.database, transfer::backup::RestoreErrorPolicy::Stop, restore_progress);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(std::holds_alternative<transfer::backup::run_end::Finished>(restored->end))
        << transfer::backup::run_end_text(*restored) << "\n"
        << read(path);
    EXPECT_EQ(run_clickhouse(*driver, rows), before);

    ASSERT_NE(ch.tcp_port, 0);
    const Engine client{"clickhouse", ch.database, db::driver::kDialectClickHouse, "",
                        "clickhouse-client --host " + shell_word(ch.host) + " --port " +
                            std::to_string(ch.tcp_port) + " --user " + shell_word(ch.user) +
                            " --password " + shell_word(ch.password) + " --database " +
                            shell_word(ch.database) + " --multiquery"};
    EXPECT_EQ(run_client(client, path), "") << read(path);
    EXPECT_EQ(run_clickhouse(*driver, rows), before);
}

// A ClickHouse String holds any bytes. The CSV file of one that is not UTF-8 (invalid bytes, a
// lone continuation byte, an overlong form, a surrogate) is refused, since neither our import nor
// the server's own would give those bytes back; the SQL script gives them back, and the CSV file
// of UTF-8 texts reads back through the server's own CSV input as the same bytes.
TEST_F(TableExport, ClickHouseStringsGoBackAsTheSameBytesOrAreRefusedInCsv) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto connected = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(connected) << connected.error().display();
    const std::shared_ptr<db::driver::Driver> driver = *connected;
    const std::string suffix = std::to_string(::getpid());
    const std::string table = "exp_bytes_" + suffix;
    const std::string texts = "exp_texts_" + suffix;
    const std::string back = "exp_back_" + suffix;
    const auto run_on = [&](const std::string& sql) { return run_clickhouse(*driver, sql); };
    const auto hex_of = [&](const std::string& name) {
        return run_on("SELECT arrayStringConcat(groupArray(hex(s)), ',') FROM (SELECT s FROM " +
                      name + " ORDER BY id)");
    };
    for (const auto& name : {table, texts, back}) {
        run_on("DROP TABLE IF EXISTS " + name);
        run_on("CREATE TABLE " + name + " (id UInt32, s String) ENGINE = MergeTree ORDER BY id");
    }
    run_on("INSERT INTO " + table +
           " VALUES (1, 'plain, \"q\"'), (2, 'caf\u00e9 \u4e2d'), (3, unhex('FF00FE')), "
           "(4, unhex('80')), (5, unhex('C080')), (6, unhex('EDA080'))");
    run_on("INSERT INTO " + texts + " SELECT * FROM " + table + " WHERE id <= 2");
    const auto source_of = [&](const std::string& name) {
        return TableSource{
            ch.database, name,
            [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
            db::driver::kDialectClickHouse};
    };
    std::atomic<bool> cancel{false};
    transfer::ExportFormat csv;  // as the dialog sets it for the source
    csv.csv.dialect = db::driver::kDialectClickHouse;

    const auto refused_path = folder / "bytes.csv";
    const auto refused =
        write_table_export(source_of(table), csv, false, refused_path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(refused));
    EXPECT_NE(std::get<transfer::outcome::Failed>(refused).message.find(
                  "The value of column s (String) cannot be written as CSV or TSV"),
              std::string::npos)
        << std::get<transfer::outcome::Failed>(refused).message;
    EXPECT_FALSE(std::filesystem::exists(refused_path));
    // In JSON too, where the bytes went as hex that reads back as that text; the UTF-8 texts
    // read back through a JSON parser as the same bytes.
    transfer::ExportFormat json = csv;
    json.kind = transfer::FormatKind::Json;
    const auto json_path = folder / "bytes.json";
    const auto json_refused =
        write_table_export(source_of(table), json, false, json_path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(json_refused));
    EXPECT_NE(std::get<transfer::outcome::Failed>(json_refused)
                  .message.find("The value of column s (String) cannot be written as JSON"),
              std::string::npos)
        << std::get<transfer::outcome::Failed>(json_refused).message;
    EXPECT_FALSE(std::filesystem::exists(json_path));
    const auto json_written =
        write_table_export(source_of(texts), json, false, json_path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(json_written))
        << std::get<transfer::outcome::Failed>(json_written).message;
    std::string json_hex;
    for (const auto& row : nlohmann::json::parse(read(json_path)))
        json_hex += (json_hex.empty() ? "" : ",") + hex_text(row["s"].get<std::string>());
    EXPECT_EQ(json_hex, "706c61696e2c20227122,636166c3a920e4b8ad");

    transfer::ExportFormat sql;
    sql.kind = transfer::FormatKind::Sql;
    sql.sql.table = back;
    sql.sql.dialect = db::driver::kDialectClickHouse;
    const auto script_path = folder / "bytes.sql";
    const auto scripted =
        write_table_export(source_of(table), sql, false, script_path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(scripted))
        << std::get<transfer::outcome::Failed>(scripted).message;
    const std::string script = read(script_path);
    for (std::size_t from = 0, end = 0; from < script.size(); from = end + 2) {
        end = std::min(script.find(";\n", from), script.size());
        const std::string statement = script.substr(from, end - from);
        if (statement.find_first_not_of('\n') != std::string::npos) run_on(statement);
    }
    EXPECT_EQ(hex_of(back), hex_of(table));

    const auto csv_path = folder / "texts.csv";
    const auto written =
        write_table_export(source_of(texts), csv, false, csv_path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(written))
        << std::get<transfer::outcome::Failed>(written).message;
    run_on("TRUNCATE TABLE " + back);
    const std::string insert = "INSERT INTO " + ch.database + "." + back + " FORMAT CSVWithNames";
    const std::string curl = "curl -sS --fail-with-body -u " +
                             shell_word(ch.user + ":" + ch.password) + " --data-binary @" +
                             shell_word(csv_path.string()) + " " +
                             shell_word("http://" + ch.host + ":" + std::to_string(ch.port) +
                                        "/?query=" + lib::percent_encode(insert));
    ASSERT_EQ(std::system(curl.c_str()), 0) << curl;
    EXPECT_EQ(hex_of(back), hex_of(texts));
    EXPECT_EQ(hex_of(texts), "706C61696E2C20227122,636166C3A920E4B8AD");

    for (const auto& name : {table, texts, back}) run_on("DROP TABLE " + name);
}

// The same bytes inside a composite (an array, a tuple, wrapped or not) come over as
// bytes too: a CSV file of UTF-8 ones is written, one holding bytes that are not UTF-8 refused.
TEST_F(TableExport, ClickHouseCompositesHoldingBytesThatAreNotUtf8AreRefusedInCsv) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto connected = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(connected) << connected.error().display();
    const std::shared_ptr<db::driver::Driver> driver = *connected;
    const auto run_on = [&](const std::string& sql) { return run_clickhouse(*driver, sql); };
    const std::string table = "exp_composite_" + std::to_string(::getpid());
    const TableSource source{
        ch.database, table,
        [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
        db::driver::kDialectClickHouse};
    transfer::ExportFormat csv;
    csv.csv.dialect = db::driver::kDialectClickHouse;
    std::atomic<bool> cancel{false};
    struct Case {
        std::string type, text, bytes;
    };
    const Case cases[] = {
        {"Array(String)", "['caf\u00e9']", "[unhex('FF')]"},
        {"Array(Nullable(String))", "['a', NULL]", "[unhex('80'), NULL]"},
        {"Array(LowCardinality(String))", "['a']", "[unhex('C080')]"},
        {"Tuple(String, UInt8)", "('a', 1)", "(unhex('EDA080'), 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        run_on("DROP TABLE IF EXISTS " + table);
        run_on("CREATE TABLE " + table + " (id UInt32, v " + c.type +
               ") ENGINE = MergeTree ORDER BY id");
        run_on("INSERT INTO " + table + " SELECT 1, " + c.text);
        const auto path = folder / "composite.csv";
        const auto written = write_table_export(source, csv, false, path, progress, cancel);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(written))
            << std::get<transfer::outcome::Failed>(written).message;
        std::filesystem::remove(path);
        run_on("INSERT INTO " + table + " SELECT 2, " + c.bytes);
        const auto refused = write_table_export(source, csv, false, path, progress, cancel);
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(refused)) << read(path);
        EXPECT_NE(std::get<transfer::outcome::Failed>(refused).message.find(
                      "The value of column v (" + c.type + ") cannot be written as CSV or TSV"),
                  std::string::npos)
            << std::get<transfer::outcome::Failed>(refused).message;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    run_on("DROP TABLE " + table);
}

// A SQL Server table export on the TDS test server, in a database of the test's own.
class SqlServerTableExport : public TableExport {
  protected:
    void SetUp() override {
        TableExport::SetUp();
        VELMO_REQUIRE_SERVER(tds, test_servers::tds());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto connected = velmo::test::sqlserver_driver_for(
            tds, tds.database + "_" + info->name() + "_" + std::to_string(::getpid()));
        ASSERT_TRUE(connected) << connected.error().display();
        driver = *connected;
    }

    // The table's SQL script with `rows_per_insert` rows in each INSERT; empty after a failure.
    std::string export_script(const std::string& schema, const std::string& table,
                              std::uint64_t rows_per_insert, bool create_table = false) {
        const TableSource source{
            schema, table,
            [d = driver]() -> std::expected<storage::DriverHandle, std::string> { return d; }, 5};
        transfer::ExportFormat sql;
        sql.kind = transfer::FormatKind::Sql;
        sql.sql.table = table;
        sql.sql.dialect = 5;
        sql.sql.rows_per_insert = rows_per_insert;
        std::atomic<bool> cancel{false};
        const auto path = folder / (table + ".sql");
        const auto done = write_table_export(source, sql, create_table, path, progress, cancel);
        if (!std::holds_alternative<transfer::outcome::Done>(done)) {
            ADD_FAILURE() << std::get<transfer::outcome::Failed>(done).message;
            return {};
        }
        exported = std::get<transfer::outcome::Done>(done).rows;
        return read(path);
    }

    // The server's error text, empty when the text ran.
    std::string run_script(const std::string& text) const {
        auto result = driver->execute(std::nullopt, text, db::driver::RunOptions::kNoRowLimit);
        return result ? std::string() : result.error().display();
    }

    std::shared_ptr<db::driver::Driver> driver;
    std::uint64_t exported = 0;  // rows of the last export
};

// The script names the table with its schema and wraps the explicit identity values in SET
// IDENTITY_INSERT, so the server takes them back.
TEST_F(SqlServerTableExport, NamesTheSchemaAndTakesItsIdentityValuesBack) {
    const std::string script = export_script("dbo", "customers", 2);
    EXPECT_EQ(exported, 3u);
    // (the test server hands its datetime column over as text)
    EXPECT_EQ(script,
              "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n\n"
              "SET IDENTITY_INSERT [dbo].[customers] ON;\n"
              "INSERT INTO [dbo].[customers] ([id], [name], [email], [created]) VALUES\n"
              "(1, N'Ada', N'ada@example.com', N'2024-01-05 10:00:00'),\n"
              "(2, N'Grace', N'grace@example.com', N'2024-02-11 09:30:00');\n"
              "INSERT INTO [dbo].[customers] ([id], [name], [email], [created]) VALUES\n"
              "(3, N'Linus', NULL, NULL);\n"
              "SET IDENTITY_INSERT [dbo].[customers] OFF;\n\n");

    ASSERT_EQ(run_script("DELETE FROM [dbo].[customers]"), "");
    // Without its identity lines the server refuses the explicit ids.
    std::string bare = script;
    for (const char* line : {"SET IDENTITY_INSERT [dbo].[customers] ON;\n",
                             "SET IDENTITY_INSERT [dbo].[customers] OFF;\n"})
        bare.erase(bare.find(line), std::string_view(line).size());
    EXPECT_NE(run_script(bare).find("IDENTITY_INSERT is set to OFF"), std::string::npos);
    ASSERT_EQ(run_script("DELETE FROM [dbo].[customers]"), "");
    ASSERT_EQ(run_script(script), "");
    EXPECT_EQ(driver->count_rows("dbo", "customers", {}).value_or(0), 3u);
    // A client whose login reads dates day first still takes each date as the script writes it.
    ASSERT_EQ(run_script("DELETE FROM [dbo].[customers]"), "");
    ASSERT_EQ(run_script("SET DATEFORMAT dmy;\n" + script), "");
    const auto page = driver->fetch_rows("dbo", "customers", {{}, 10, 0});
    ASSERT_TRUE(page && page->first_rows());
    EXPECT_EQ(db::driver::cell_display_text(page->first_rows()->cell(0, 3)), "2024-01-05 10:00:00");
    EXPECT_EQ(export_script("dbo", "customers", 2), script);
}

// The columns SQL Server fills itself, computed ones and a rowversion, stay out of the INSERTs:
// the server refuses a value for either.
TEST_F(SqlServerTableExport, LeavesOutTheColumnsTheServerFills) {
    ASSERT_EQ(run_script("INSERT INTO [reports].[totals] ([amount]) VALUES (2.5)"), "");
    const std::string script = export_script("reports", "totals", 100);
    EXPECT_NE(script.find("INSERT INTO [reports].[totals] ([id], [amount]) VALUES\n(1, 2.5);\n"),
              std::string::npos)
        << script;
    ASSERT_EQ(run_script("DELETE FROM [reports].[totals]"), "");
    EXPECT_EQ(run_script(script), "");
    EXPECT_EQ(driver->count_rows("reports", "totals", {}).value_or(0), 1u);
}

// With its definition the script creates the table, fills it, and only then makes its trigger,
// in a batch of its own: the rows are no part of the trigger and do not fire it.
TEST_F(SqlServerTableExport, WritesTheTableTriggersAfterTheRows) {
    const std::string script = export_script("dbo", "audited", 100, true);
    const auto create = script.find("CREATE TABLE [dbo].[audited]");
    const auto insert = script.find("INSERT INTO [dbo].[audited] ([id], [value]) VALUES\n");
    const auto trigger = script.find("\nGO\nCREATE TRIGGER [dbo].[tr_audited_log]");
    ASSERT_NE(trigger, std::string::npos) << script;
    EXPECT_LT(create, insert) << script;
    EXPECT_LT(insert, trigger) << script;
    EXPECT_TRUE(script.ends_with("VALUES ('changed');\nGO\n\n")) << script;
}

// A CSV file holds a sql_variant's value as text, which an import writes back as an nvarchar:
// the export is refused naming the column, and no file is left.
TEST_F(SqlServerTableExport, CsvOfValuesThatWouldNotReadBackIsRefused) {
    const TableSource source{
        "gauges", "variants",
        [d = driver]() -> std::expected<storage::DriverHandle, std::string> { return d; }, 5};
    transfer::ExportFormat csv;
    csv.csv.dialect = 5;
    std::atomic<bool> cancel{false};
    const auto path = folder / "variants.csv";
    const auto refused = write_table_export(source, csv, false, path, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(refused));
    EXPECT_NE(std::get<transfer::outcome::Failed>(refused).message.find(
                  "Column [v] holds sql_variant values, which cannot be written back"),
              std::string::npos)
        << std::get<transfer::outcome::Failed>(refused).message;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A geometry or geography's text reads back under its type's default SRID (0, 4326): a CSV file
// holds the values of that SRID as their text, and the export of any other is refused naming its
// column, with no file left.
TEST_F(SqlServerTableExport, CsvOfSpatialValuesWritesOnlyThoseThatReadBackUnderTheirSrid) {
    const TableSource source{
        "gauges", "srids",
        [d = driver]() -> std::expected<storage::DriverHandle, std::string> { return d; }, 5};
    transfer::ExportFormat csv;
    csv.csv.dialect = 5;
    std::atomic<bool> cancel{false};
    const auto path = folder / "srids.csv";
    struct Case {
        std::string change;   // run before the export
        std::string refusal;  // empty: the export is written
    };
    const Case cases[] = {
        {"",
         "The value of column shape (geometry) cannot be written as CSV or TSV: its text would "
         "read back with SRID 0, not its own"},
        {"UPDATE [gauges].[srids] SET [shape] = NULL WHERE [id] = 2",
         "The value of column area (geography) cannot be written as CSV or TSV: its text would "
         "read back with SRID 4326, not its own"},
        {"DELETE FROM [gauges].[srids] WHERE [id] = 2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        if (!c.change.empty()) {
            ASSERT_EQ(run_script(c.change), "");
        }
        const auto done = write_table_export(source, csv, false, path, progress, cancel);
        if (c.refusal.empty()) {
            ASSERT_TRUE(std::holds_alternative<transfer::outcome::Done>(done))
                << std::get<transfer::outcome::Failed>(done).message;
            EXPECT_EQ(read(path), "id,shape,area\n1,POINT (1 2),POINT (2 1)\n3,,\n");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<transfer::outcome::Failed>(done)) << read(path);
        EXPECT_NE(std::get<transfer::outcome::Failed>(done).message.find(c.refusal),
                  std::string::npos)
            << std::get<transfer::outcome::Failed>(done).message;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
}  // namespace velmo::ui::export_dialog
