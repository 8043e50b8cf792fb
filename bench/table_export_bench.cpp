// Exporting a 1,000,000-row x 5-column table to a CSV file, streamed from the driver in batches:
// from SQLite beside the sqlite3 command-line tool writing the same rows as CSV to a file, and from
// the PostgreSQL test server (VELMO_TEST_PG_* of servers.env) beside psql's \copy of the same
// query to a CSV file. A 10-column table of mixed types is also exported as an SQL script of
// 100-row INSERTs from PostgreSQL beside pg_dump --inserts --rows-per-insert=100, and as TSV from
// MariaDB (VELMO_TEST_MARIADB_*) beside mariadb --batch --quick to a file; the ClickHouse read
// benchmark's table as CSV beside clickhouse-client --format CSVWithNames to a file. Both sides
// are whole processes started for each run (connect, write the file, exit), alternated five times
// in one run (who goes first alternating too), each beside its own export of an empty table of the
// same columns. Velmo's side is this program started again with --side. The peak memory shows
// that the table is never held whole.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <vector>

#include "clickhouse_bench_table.h"
#include "db/mysql/driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "mariadb_bench_options.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/export_dialog/table_export.h"

namespace {

using velmo::bench::shell_word;
using velmo::bench::side_command;

constexpr std::uint64_t kRows = 1'000'000;
constexpr double kCells = static_cast<double>(kRows) * 5;
constexpr double kMixedCells = static_cast<double>(kRows) * 10;
constexpr const char* kPostgresTable = "velmo_bench_export_1m";
constexpr const char* kMixedTable = "velmo_bench_export_mixed";

// The table of the same columns with no rows, each side's empty run.
std::string empty_of(const std::string& table) {
    return table + "_empty";
}

// The driver, schema and dialect an export of `engine` opens, as the application does; `file` is
// the SQLite database.
velmo::ui::export_dialog::TableSource source_of(const std::string& engine, const std::string& table,
                                                const std::string& file) {
    using velmo::storage::DriverHandle;
    using Opened = std::expected<DriverHandle, std::string>;
    if (engine == "sqlite")
        return {"main", table,
                [file]() -> Opened {
                    auto driver = velmo::db::sqlite::SqliteDriver::create(file);
                    if (!driver) return std::unexpected(driver.error().display());
                    return DriverHandle(std::move(*driver));
                },
                2};
    if (engine == "postgres")
        return {"public", table,
                []() -> Opened {
                    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
                    if (!driver) return std::unexpected(driver.error().display());
                    return DriverHandle(std::move(*driver));
                },
                1};
    if (engine == "mariadb")
        return {bench_env("VELMO_TEST_MARIADB_DATABASE"), table,
                []() -> Opened {
                    auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
                    if (!driver) return std::unexpected(driver.error().display());
                    return DriverHandle(std::move(*driver));
                },
                0};
    return {velmo::bench::clickhouse_database(), table,
            []() -> Opened {
                auto driver = velmo::db::clickhouse::ClickHouseDriver::connect(
                    velmo::bench::clickhouse_settings(), std::nullopt);
                if (!driver) return std::unexpected(driver.error().display());
                return DriverHandle(std::move(*driver));
            },
            0};
}

// CSV, TSV or an SQL script of 100-row INSERTs into `table`.
velmo::transfer::ExportFormat format_of(const std::string& name, const std::string& table) {
    velmo::transfer::ExportFormat format;
    if (name == "tsv") format.csv.delimiter = '\t';
    if (name == "sql") {
        format.kind = velmo::transfer::FormatKind::Sql;
        format.sql.table = table;
        format.sql.dialect = 1;
        format.sql.rows_per_insert = 100;
    }
    return format;
}

// Velmo's side (ENGINE FORMAT TABLE TARGET ROWS [FILE]): one export of the whole table into TARGET
// as the export dialog runs it; 0 when ROWS rows were written.
int velmo_export(const std::vector<std::string>& args) {
    if (args.size() < 5) return 2;
    const auto source = source_of(args[0], args[2], args.size() > 5 ? args[5] : "");
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    const auto outcome = velmo::ui::export_dialog::write_table_export(
        source, format_of(args[1], args[2]), false, args[3], progress, cancel);
    const auto* done = std::get_if<velmo::transfer::outcome::Done>(&outcome);
    return done != nullptr && done->rows == std::stoull(args[4]) ? 0 : 1;
}

// Both sides of an export of `table` (and of its empty twin, each side's empty run) in `format`,
// the peer given as the command writing a table to a file.
void compare_exports(
    benchmark::State& state, double cells, const std::string& engine, const std::string& format,
    const std::string& table,
    const std::function<std::string(const std::string& table, const std::string& file)>& peer,
    const std::vector<std::string>& env, const std::string& file = {}) {
    const velmo::bench::RunFolder folder;
    const auto in_folder = [&](const char* name) { return (folder.path() / name).string(); };
    const auto ours = [&](const std::string& name, const char* target, std::uint64_t rows) {
        std::vector<std::string> args{engine, format, name, in_folder(target),
                                      std::to_string(rows)};
        if (!file.empty()) args.push_back(file);
        return side_command(args);
    };
    velmo::bench::compare_whole(
        state, cells,
        {ours(table, "velmo.out", kRows), ours(empty_of(table), "velmo-empty.out", 0)},
        {peer(table, in_folder("peer.out")), peer(empty_of(table), in_folder("peer-empty.out"))},
        env);
}

bool create_database(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const bool made =
        sqlite3_exec(
            db,
            "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, name TEXT, at TEXT);"
            "CREATE TABLE t_empty(id INTEGER PRIMARY KEY, n INTEGER, r REAL, name TEXT, at TEXT);"
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
            "INSERT INTO t SELECT i, i * 7, i * 0.25, 'customer, ' || (i % 1000), "
            "'2024-05-17 10:22:31' FROM s",
            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

void BM_SqliteTableExportBesideCli(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "export.db").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    const auto tool = [&](const std::string& table, const std::string& file) {
        return "sqlite3 -csv -header " + shell_word(path) + " " +
               shell_word("SELECT * FROM " + table) + " > " + shell_word(file);
    };
    compare_exports(state, kCells, "sqlite", "csv", "t", tool, {}, path);
}

BENCHMARK(BM_SqliteTableExportBesideCli)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

std::string psql_connection() {
    return shell_word(fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                                  bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                                  bench_env("VELMO_TEST_PG_USER"),
                                  bench_env("VELMO_TEST_PG_DATABASE")));
}

std::vector<std::string> psql_env() {
    return {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")};
}

void BM_PostgresTableExportBesidePsqlCopy(benchmark::State& state) {
    const std::string columns =
        "(id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), b bool)";
    auto driver = postgres_bench_table(
        kPostgresTable, kRows,
        {fmt::format("CREATE TABLE {} {}", kPostgresTable, columns),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                     "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, 1000000) g",
                     kPostgresTable)});
    if (!driver || !driver->execute(std::nullopt,
                                    fmt::format("CREATE TABLE IF NOT EXISTS {} {}",
                                                empty_of(kPostgresTable), columns),
                                    0)) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    driver.reset();
    const auto copy = [](const std::string& table, const std::string& file) {
        return fmt::format(
            "{} -X -At {} -c {} > /dev/null", velmo::bench::postgres_command("psql"),
            psql_connection(),
            shell_word(fmt::format("\\copy (SELECT * FROM {}) to '{}' csv header", table, file)));
    };
    compare_exports(state, kCells, "postgres", "csv", kPostgresTable, copy, psql_env());
}

BENCHMARK(BM_PostgresTableExportBesidePsqlCopy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_PostgresSqlExportBesidePgDump(benchmark::State& state) {
    const std::string columns =
        "(id int8 PRIMARY KEY, i int4, f float8, n numeric(12,2), t text, v varchar(40), ts "
        "timestamp, d date, "
        "b bool, z text)";
    auto driver = postgres_bench_table(
        kMixedTable, kRows,
        {fmt::format("CREATE TABLE {} {}", kMixedTable, columns),
         fmt::format(
             "INSERT INTO {} SELECT g, g % 100000, g / 3.0, g / 7.0, 'it''s row ' || g, 'v' || (g "
             "% 977), "
             "timestamp '2024-01-01' + g * interval '1 second', date '2024-01-01' + (g % 3000), g "
             "% 2 = 0, "
             "CASE WHEN g % 2 = 0 THEN NULL ELSE 'odd' END FROM generate_series(1, 1000000) g",
             kMixedTable),
         fmt::format("DROP TABLE IF EXISTS {}", empty_of(kMixedTable)),
         fmt::format("CREATE TABLE {} {}", empty_of(kMixedTable), columns)});
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    driver.reset();
    const auto dump = [](const std::string& table, const std::string& file) {
        return fmt::format("{} --data-only --inserts --rows-per-insert=100 -t {} -f {} {}",
                           velmo::bench::postgres_command("pg_dump"), table, shell_word(file),
                           psql_connection());
    };
    compare_exports(state, kMixedCells, "postgres", "sql", kMixedTable, dump, psql_env());
}

BENCHMARK(BM_PostgresSqlExportBesidePgDump)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_MariaDbTsvExportBesideClient(benchmark::State& state) {
    {
        auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
        if (!driver) {
            state.SkipWithError("MariaDB test server not reachable (source servers.env)");
            return;
        }
        auto count = (*driver)->execute(std::nullopt,
                                        fmt::format("SELECT COUNT(*) FROM {}", kMixedTable), 1);
        if (!count || velmo::db::driver::cell_display_text(*count->first_cell()) != "1000000") {
            (void)(*driver)->execute(
                std::nullopt,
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
        if (!(*driver)->execute(std::nullopt,
                                fmt::format("CREATE TABLE IF NOT EXISTS {} LIKE {}",
                                            empty_of(kMixedTable), kMixedTable),
                                0)) {
            state.SkipWithError("could not make the empty table");
            return;
        }
    }
    // The password travels in MYSQL_PWD, never on the command line; both sides without TLS.
    const auto client = [](const std::string& table, const std::string& file) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl --batch --quick -h {} -P {} -u {} {} -e {} > {}",
            bench_env("VELMO_TEST_MARIADB_HOST"), bench_env("VELMO_TEST_MARIADB_PORT"),
            bench_env("VELMO_TEST_MARIADB_USER"), bench_env("VELMO_TEST_MARIADB_DATABASE"),
            shell_word("SELECT * FROM " + table), shell_word(file));
    };
    compare_exports(state, kMixedCells, "mariadb", "tsv", kMixedTable, client,
                    {"MYSQL_PWD=" + bench_env("VELMO_TEST_MARIADB_PASSWORD")});
}

BENCHMARK(BM_MariaDbTsvExportBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The ClickHouse read benchmark's table as CSV, beside the server's own client writing the same
// rows as CSV to a file.
void BM_ClickHouseTableExportBesideClient(benchmark::State& state) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const std::string table = velmo::bench::clickhouse_table_name();
    const std::string database = velmo::bench::clickhouse_database();
    {
        auto driver = velmo::db::clickhouse::ClickHouseDriver::connect(
            velmo::bench::clickhouse_settings(), std::nullopt);
        if (!driver ||
            !(*driver)->execute(std::nullopt,
                                fmt::format("CREATE TABLE IF NOT EXISTS {0}.{1} AS {0}.{2}",
                                            database, empty_of(table), table),
                                0)) {
            state.SkipWithError("could not make the empty table");
            return;
        }
    }
    const auto client = [&](const std::string& name, const std::string& file) {
        return velmo::bench::clickhouse_client("SELECT * FROM " + database + "." + name,
                                               "CSVWithNames", file);
    };
    compare_exports(state, kCells, "clickhouse", "csv", table, client,
                    velmo::bench::clickhouse_client_secret());
}

BENCHMARK(BM_ClickHouseTableExportBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side ENGINE FORMAT TABLE TARGET ROWS [FILE], one export as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, velmo_export);
}
