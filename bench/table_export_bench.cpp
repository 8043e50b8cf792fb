// Exporting a 1,000,000-row x 5-column table to a CSV file, streamed from the driver in batches:
// from SQLite beside the sqlite3 command-line tool writing the same rows as CSV to a file, and from
// the PostgreSQL test server (VELMO_TEST_PG_* of servers.env) beside psql's \copy of the same
// query to a CSV file, in the same run. A 10-column table of mixed types is also exported as an SQL
// script of 100-row INSERTs from PostgreSQL beside pg_dump --inserts --rows-per-insert=100, and as
// TSV from MariaDB (VELMO_TEST_MARIADB_*) beside mariadb --batch --quick; the ClickHouse read
// benchmark's table as CSV beside clickhouse-client --format CSVWithNames to a file. The peak
// memory shows that the table is never held whole.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "clickhouse_bench_table.h"
#include "db/mysql/driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "mariadb_bench_options.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/export_dialog/table_export.h"

namespace {

constexpr double kCells = 1'000'000.0 * 5;

// One export of the whole table as CSV; true when every row was written.
bool exports_every_row(
    const velmo::ui::export_dialog::TableSource& source, const std::filesystem::path& target,
    const velmo::transfer::ExportFormat& format = velmo::transfer::ExportFormat{}) {
    using namespace velmo::ui::export_dialog;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    const auto outcome = write_table_export(source, format, false, target, progress, cancel);
    const auto* done = std::get_if<velmo::transfer::outcome::Done>(&outcome);
    return done != nullptr && done->rows == 1'000'000;
}

bool create_database(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const bool made =
        sqlite3_exec(
            db,
            "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, name TEXT, at TEXT);"
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
            "INSERT INTO t SELECT i, i * 7, i * 0.25, 'customer, ' || (i % 1000), "
            "'2024-05-17 10:22:31' FROM s",
            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

void BM_SqliteTableExportBesideCli(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "export.db").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    const TableSource source{"main", "t",
                             [path]() -> std::expected<velmo::storage::DriverHandle, std::string> {
                                 auto driver = velmo::db::sqlite::SqliteDriver::create(path);
                                 if (!driver) return std::unexpected(driver.error().display());
                                 return velmo::storage::DriverHandle(std::move(*driver));
                             },
                             2};
    const auto target = folder.path() / "velmo.csv";
    const auto run = [&] { return exports_every_row(source, target); };
    const std::string tool = "sqlite3 -csv -header " + velmo::bench::shell_word(path) + " ";
    velmo::bench::compare_reads(
        state, kCells, run,
        tool + velmo::bench::shell_word("SELECT * FROM t") + " > " +
            velmo::bench::shell_word((folder.path() / "tool.csv").string()),
        tool + velmo::bench::shell_word("SELECT * FROM t LIMIT 0") + " > /dev/null");
}

BENCHMARK(BM_SqliteTableExportBesideCli)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

constexpr const char* kPostgresTable = "velmo_bench_export_1m";

void BM_PostgresTableExportBesidePsqlCopy(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    auto driver = postgres_bench_table(
        kPostgresTable, 1'000'000,
        {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), "
                     "b bool)",
                     kPostgresTable),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                     "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, 1000000) g",
                     kPostgresTable)});
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const TableSource source{
        "public", kPostgresTable,
        [driver]() -> std::expected<velmo::storage::DriverHandle, std::string> {
            return velmo::storage::DriverHandle(driver);
        },
        1};
    const auto target = folder.path() / "velmo.csv";
    const auto run = [&] { return exports_every_row(source, target); };
    const auto psql = [](const std::string& meta) {
        return fmt::format(
            "psql -X -At {} -c {} > /dev/null",
            velmo::bench::shell_word(
                fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                            bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                            bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
            velmo::bench::shell_word(meta));
    };
    const auto copy = [&](const std::string& query, const std::string& file) {
        return psql(fmt::format("\\copy ({}) to '{}' csv header", query, file));
    };
    velmo::bench::compare_reads(
        state, kCells, run,
        copy(fmt::format("SELECT * FROM {}", kPostgresTable),
             (folder.path() / "psql.csv").string()),
        copy(fmt::format("SELECT * FROM {} LIMIT 0", kPostgresTable), "/dev/null"),
        {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresTableExportBesidePsqlCopy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

constexpr double kMixedCells = 1'000'000.0 * 10;
constexpr const char* kMixedTable = "velmo_bench_export_mixed";

void BM_PostgresSqlExportBesidePgDump(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    const std::string columns =
        "(id int8 PRIMARY KEY, i int4, f float8, n numeric(12,2), t text, v varchar(40), ts "
        "timestamp, d date, "
        "b bool, z text)";
    auto driver = postgres_bench_table(
        kMixedTable, 1'000'000,
        {fmt::format("CREATE TABLE {} {}", kMixedTable, columns),
         fmt::format(
             "INSERT INTO {} SELECT g, g % 100000, g / 3.0, g / 7.0, 'it''s row ' || g, 'v' || (g "
             "% 977), "
             "timestamp '2024-01-01' + g * interval '1 second', date '2024-01-01' + (g % 3000), g "
             "% 2 = 0, "
             "CASE WHEN g % 2 = 0 THEN NULL ELSE 'odd' END FROM generate_series(1, 1000000) g",
             kMixedTable),
         fmt::format("DROP TABLE IF EXISTS {}_empty", kMixedTable),
         fmt::format("CREATE TABLE {}_empty {}", kMixedTable, columns)});
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const TableSource source{
        "public", kMixedTable,
        [driver]() -> std::expected<velmo::storage::DriverHandle, std::string> {
            return velmo::storage::DriverHandle(driver);
        },
        1};
    velmo::transfer::ExportFormat script;
    script.kind = velmo::transfer::FormatKind::Sql;
    script.sql.table = kMixedTable;
    script.sql.dialect = 1;
    script.sql.rows_per_insert = 100;
    const auto target = folder.path() / "velmo.sql";
    const auto run = [&] { return exports_every_row(source, target, script); };
    const auto dump = [&](const std::string& table, const std::string& file) {
        return fmt::format(
            "pg_dump --data-only --inserts --rows-per-insert=100 -t {} -f {} {}", table,
            velmo::bench::shell_word(file),
            velmo::bench::shell_word(
                fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                            bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                            bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))));
    };
    velmo::bench::compare_reads(state, kMixedCells, run,
                                dump(kMixedTable, (folder.path() / "pg_dump.sql").string()),
                                dump(std::string(kMixedTable) + "_empty", "/dev/null"),
                                {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresSqlExportBesidePgDump)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_MariaDbTsvExportBesideClient(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    auto connected = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (!connected) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    std::shared_ptr<velmo::db::driver::Driver> driver = *connected;
    auto count =
        driver->execute(std::nullopt, fmt::format("SELECT COUNT(*) FROM {}", kMixedTable), 1);
    if (!count || velmo::db::driver::cell_display_text(*count->first_cell()) != "1000000") {
        (void)driver->execute(std::nullopt,
                              fmt::format("DROP TABLE IF EXISTS {0}; CREATE TABLE {0} (id BIGINT "
                                          "PRIMARY KEY, i INT, f DOUBLE, "
                                          "n DECIMAL(12,2), t TEXT, v VARCHAR(40), ts DATETIME, d "
                                          "DATE, b TINYINT(1), z VARCHAR(20)); "
                                          "SET SESSION max_recursive_iterations = 2000000; INSERT "
                                          "INTO {0} WITH RECURSIVE s(g) AS "
                                          "(SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < "
                                          "1000000) SELECT g, g % 100000, g / 3, "
                                          "g / 7, CONCAT('it''s row ', g), CONCAT('v', g % 977), "
                                          "'2024-01-01 00:00:00' + INTERVAL g "
                                          "SECOND, '2024-01-01' + INTERVAL (g % 3000) DAY, g % 2, "
                                          "IF(g % 2 = 0, NULL, 'odd') FROM s",
                                          kMixedTable),
                              0);
    }
    const velmo::bench::RunFolder folder;
    const TableSource source{
        bench_env("VELMO_TEST_MARIADB_DATABASE"), kMixedTable,
        []() -> std::expected<velmo::storage::DriverHandle, std::string> {
            auto fresh = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
            if (!fresh) return std::unexpected(fresh.error().display());
            return velmo::storage::DriverHandle(std::move(*fresh));
        },
        0};
    velmo::transfer::ExportFormat tsv;
    tsv.csv.delimiter = '\t';
    const auto target = folder.path() / "velmo.tsv";
    const auto run = [&] { return exports_every_row(source, target, tsv); };
    // The password travels in MYSQL_PWD, never on the command line; both sides without TLS.
    const auto client = [](const std::string& sql, const std::string& file) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl --batch --quick -h {} -P {} -u {} {} -e {} > {}",
            bench_env("VELMO_TEST_MARIADB_HOST"), bench_env("VELMO_TEST_MARIADB_PORT"),
            bench_env("VELMO_TEST_MARIADB_USER"), bench_env("VELMO_TEST_MARIADB_DATABASE"),
            velmo::bench::shell_word(sql), velmo::bench::shell_word(file));
    };
    velmo::bench::compare_reads(
        state, kMixedCells, run,
        client(fmt::format("SELECT * FROM {}", kMixedTable),
               (folder.path() / "client.tsv").string()),
        client(fmt::format("SELECT * FROM {} LIMIT 0", kMixedTable), "/dev/null"),
        {"MYSQL_PWD=" + bench_env("VELMO_TEST_MARIADB_PASSWORD")});
}

BENCHMARK(BM_MariaDbTsvExportBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The ClickHouse read benchmark's table as CSV, beside the server's own client writing the same
// rows as CSV to a file.
void BM_ClickHouseTableExportBesideClient(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const TableSource source{velmo::bench::clickhouse_database(),
                             velmo::bench::clickhouse_table_name(),
                             []() -> std::expected<velmo::storage::DriverHandle, std::string> {
                                 auto fresh = velmo::db::clickhouse::ClickHouseDriver::connect(
                                     velmo::bench::clickhouse_settings(), std::nullopt);
                                 if (!fresh) return std::unexpected(fresh.error().display());
                                 return velmo::storage::DriverHandle(std::move(*fresh));
                             },
                             0};
    const auto target = folder.path() / "velmo.csv";
    const auto run = [&] { return exports_every_row(source, target); };
    const std::string table = velmo::bench::clickhouse_table();
    velmo::bench::compare_reads(
        state, kCells, run,
        velmo::bench::clickhouse_client("SELECT * FROM " + table, "CSVWithNames",
                                        (folder.path() / "client.csv").string()),
        velmo::bench::clickhouse_client("SELECT * FROM " + table + " LIMIT 0", "CSVWithNames",
                                        "/dev/null"),
        velmo::bench::clickhouse_client_secret());
}

BENCHMARK(BM_ClickHouseTableExportBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
