// Importing a CSV file of 20,000 and of 200,000 rows x 5 columns (integer, big integer, text,
// date-time, text) into an existing ClickHouse table, beside the server's own command-line client
// inserting the same file (FORMAT CSVWithNames). Velmo's side is this program started again: it
// connects over HTTP as the application does and runs the CSV import with the row source the
// application gives the engine, in stop mode (the rows streamed as TabSeparated) or in skip
// mode, which on a server before 20.1 sends VALUES statements that each stand or fail. Both
// sides are whole processes, alternated, each beside its own run on the file's header alone;
// the table is emptied before every run, outside its time. Medians and Velmo ÷ client printed.
// Needs the VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clickhouse_bench_table.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "read_compare.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"

namespace {

namespace csv = velmo::transfer::csv_import;
using velmo::bench::clickhouse_env;

constexpr const char* kColumns[] = {"id", "n", "name", "at", "code"};

std::string import_table() {
    return velmo::bench::clickhouse_database() + ".velmo_bench_import";
}

bool run_sql(const std::string& sql) {
    auto driver = velmo::db::clickhouse::ClickHouseDriver::connect(
        velmo::bench::clickhouse_settings(), std::nullopt);
    return driver && (*driver)->execute(std::nullopt, sql, 0).has_value();
}

bool make_table() {
    return run_sql("DROP TABLE IF EXISTS " + import_table()) &&
           run_sql("CREATE TABLE " + import_table() +
                   " (id UInt32, n Int64, name String, at DateTime, code String) "
                   "ENGINE = MergeTree ORDER BY id");
}

// The file of `rows` records (none: the header alone), some texts quoted with a comma inside.
std::string write_file(const std::filesystem::path& folder, std::uint64_t rows) {
    const auto path = folder / fmt::format("rows_{}.csv", rows);
    std::ofstream out(path, std::ios::binary);
    out << "id,n,name,at,code\n";
    for (std::uint64_t i = 1; i <= rows; ++i)
        out << i << ',' << i * 7919 << ",\"customer, " << i % 1000 << "\",2024-05-17 10:22:31,C"
            << i % 97 << '\n';
    return path.string();
}

// Velmo's side: the file imported in skip or stop mode; 0 when every row was written.
int velmo_import(const std::string& path, std::uint64_t rows, bool skip) {
    auto driver = velmo::db::clickhouse::ClickHouseDriver::connect(
        velmo::bench::clickhouse_settings(), std::nullopt);
    if (!driver) return 1;
    std::vector<std::string> names(std::begin(kColumns), std::end(kColumns));
    std::vector<std::size_t> sources(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) sources[i] = i;
    auto opened =
        csv::open_rows(path, {}, sources, {}, std::make_shared<std::atomic<std::uint64_t>>(0));
    if (!opened) return 1;
    velmo::db::driver::ImportOptions options;
    options.skip_failed_rows = skip;
    std::atomic<bool> cancel{false};
    auto summary = (*driver)->import_rows(
        velmo::bench::clickhouse_database(), "velmo_bench_import", names,
        csv::import_source(std::move(*opened), velmo::db::driver::kDialectClickHouse), options, {},
        cancel);
    return summary && summary->written == rows && summary->skipped == 0 ? 0 : 1;
}

std::string client_insert(const std::string& path) {
    return fmt::format(
        "clickhouse-client --host {} --port {} --user {} --password \"$VELMO_BENCH_CH_PW\" "
        "--query {} < {}",
        clickhouse_env("VELMO_TEST_CLICKHOUSE_HOST"),
        clickhouse_env("VELMO_TEST_CLICKHOUSE_TCP_PORT"),
        clickhouse_env("VELMO_TEST_CLICKHOUSE_USER"),
        velmo::bench::shell_word("INSERT INTO " + import_table() + " FORMAT CSVWithNames"),
        velmo::bench::shell_word(path));
}

void BM_ClickHouseImportBesideClient(benchmark::State& state) {
    const auto rows = static_cast<std::uint64_t>(state.range(0));
    const char* mode = state.range(1) == 1 ? "skip" : "stop";
    if (!make_table()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const std::string file = write_file(folder.path(), rows);
    const std::string header = write_file(folder.path(), 0);
    const velmo::bench::Side velmo{
        velmo::bench::side_command({"import", file, std::to_string(rows), mode}),
        velmo::bench::side_command({"import", header, "0", mode})};
    const velmo::bench::Side client{client_insert(file), client_insert(header)};
    velmo::bench::compare_whole(
        state, static_cast<double>(rows) * 5, velmo, client,
        velmo::bench::clickhouse_client_secret(),
        [] { return run_sql("TRUNCATE TABLE " + import_table()); }, 7);
    (void)run_sql("DROP TABLE IF EXISTS " + import_table());
}

// Rows, then the mode: 0 stops at a bad row, 1 skips it.
BENCHMARK(BM_ClickHouseImportBesideClient)
    ->ArgsProduct({{20'000, 200'000}, {0, 1}})
    ->ArgNames({"rows", "skip"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side import FILE ROWS skip|stop, one import as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() == 4 && args[0] == "import")
            return velmo_import(args[1], std::stoull(args[2]), args[3] == "skip");
        return 2;
    });
}
