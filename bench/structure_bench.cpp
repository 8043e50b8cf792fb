// The structure editor's two costs beside the tools a user would use instead, in the same run:
// reading a 200-column table's structure on PostgreSQL and MariaDB (describe and every column
// turned into its editable definition and cell texts) beside `psql -c '\d+ t'` and
// `mariadb -e 'SHOW CREATE TABLE t'`; and a column rename on a 1,000,000-row SQLite table (the
// planned rebuild run in its transaction) beside sqlite3 running the same statements. Each side
// renames its own fresh copy of the file. Both sides are whole processes (Velmo's is this program
// started again with --side: start, connect or open, the work, exit), alternating who goes first.
// Needs .test-servers/servers.env for the servers.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "db/sql/column_definition.h"
#include "db/sqlite/sqlite_driver.h"
#include "db/structure/apply.h"
#include "db/structure/change_list.h"
#include "db/structure/draft.h"
#include "mariadb_bench_options.h"
#include "ui_pair.h"

namespace {

namespace structure = velmo::db::structure;
using velmo::db::driver::Driver;

constexpr int kColumns = 200;
constexpr const char* kTable = "velmo_bench_structure_200";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string wide_columns(const char* quote) {
    std::string columns = fmt::format("{0}id{0} int PRIMARY KEY", quote);
    for (int i = 1; i < kColumns; ++i)
        columns += fmt::format(", {0}c{1}{0} {2}", quote, i,
                               i % 3 == 0   ? "varchar(40) DEFAULT 'x'"
                               : i % 3 == 1 ? "int NOT NULL DEFAULT 0"
                                            : "text");
    return columns;
}

// What the Structure mode does with a loaded table: every column as its definition and the text
// its cells show.
bool show_structure(const Driver& driver, const std::string& schema) {
    auto description = driver.describe_table(schema, kTable);
    if (!description || description->columns.columns.size() != kColumns) return false;
    structure::StructureDraft draft;
    std::size_t cells = 0;
    for (std::size_t row = 0; row < description->columns.columns.size(); ++row)
        for (std::size_t column = 0; column < 8; ++column)
            if (structure::cell_edit_text(draft, structure::StructureSection::Columns, *description,
                                          schema, driver.dialect(), row, column))
                ++cells;
    return cells > 0;
}

velmo::db::postgres::ConnectSettings pg_settings() {
    velmo::db::postgres::ConnectSettings settings;
    settings.host = env("VELMO_TEST_PG_HOST");
    settings.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_PG_PORT").c_str()));
    settings.user = env("VELMO_TEST_PG_USER");
    settings.password = env("VELMO_TEST_PG_PASSWORD");
    settings.database = env("VELMO_TEST_PG_DATABASE");
    settings.tls.mode = velmo::db::postgres::TlsMode::Disabled;
    return settings;
}

// Velmo's side of the server pairs: connect, read the structure as the Structure mode does, exit.
int structure_side(const std::string& engine) {
    if (engine == "postgres") {
        auto driver = velmo::db::postgres::connect(pg_settings());
        return driver && show_structure(**driver, "public") ? 0 : 1;
    }
    auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    return driver && show_structure(**driver, env("VELMO_TEST_MARIADB_DATABASE")) ? 0 : 1;
}

void BM_PostgresStructureBesideClient(benchmark::State& state) {
    auto setup = velmo::db::postgres::connect(pg_settings());
    if (!setup) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    (void)(*setup)->execute(std::nullopt, fmt::format("DROP TABLE IF EXISTS public.{}", kTable), 0);
    if (!(*setup)->execute(std::nullopt,
                           fmt::format("CREATE TABLE public.{} ({})", kTable, wide_columns("\"")),
                           0)) {
        state.SkipWithError("could not create the table");
        return;
    }
    velmo::bench::run_pair(
        state, "structure of 200 columns, PostgreSQL / psql \\d+",
        velmo::bench::side_command({"structure", "postgres"}),
        velmo::bench::psql_command(
            "-c " + velmo::bench::shell_word(std::string("\\d+ public.") + kTable), "-q"),
        velmo::bench::postgres_env());
    (void)(*setup)->execute(std::nullopt, fmt::format("DROP TABLE IF EXISTS public.{}", kTable), 0);
}

void BM_MariaDbStructureBesideClient(benchmark::State& state) {
    auto setup = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (!setup) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    const std::string database = env("VELMO_TEST_MARIADB_DATABASE");
    (void)(*setup)->execute(database, fmt::format("DROP TABLE IF EXISTS `{}`", kTable), 0);
    if (!(*setup)->execute(database,
                           fmt::format("CREATE TABLE `{}` ({})", kTable, wide_columns("`")), 0)) {
        state.SkipWithError("could not create the table");
        return;
    }
    velmo::bench::run_pair(
        state, "structure of 200 columns, MariaDB / mariadb SHOW CREATE TABLE",
        velmo::bench::side_command({"structure", "mariadb"}),
        velmo::bench::mariadb_command(database, fmt::format("SHOW CREATE TABLE `{}`", kTable)),
        velmo::bench::mariadb_env());
    (void)(*setup)->execute(database, fmt::format("DROP TABLE IF EXISTS `{}`", kTable), 0);
}

bool make_million(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const bool made =
        sqlite3_exec(
            db,
            "CREATE TABLE t(id INTEGER PRIMARY KEY, amount REAL NOT NULL DEFAULT 0, name TEXT, "
            "made TEXT DEFAULT (datetime('now')));"
            "CREATE INDEX t_name ON t(name);"
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
            "INSERT INTO t SELECT i, i * 0.5, 'customer ' || (i % 1000), '2024-05-17' FROM s",
            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

// The editor's plan for renaming amount to total on the file's table.
std::expected<structure::TableChangePlan, std::string> rename_plan(const Driver& driver) {
    auto description = driver.describe_table("main", "t");
    if (!description) return std::unexpected("could not describe the table");
    structure::StructureDraft draft;
    if (!structure::edit_cell(draft, structure::StructureSection::Columns, *description, "main",
                              velmo::db::driver::kDialectSqlite,
                              velmo::db::driver::kDefaultCapabilities, 1, structure::kColumnName,
                              "total"))
        return std::unexpected("the edit was refused");
    auto plan = structure::plan_changes(driver, "main", "t", *description,
                                        structure::build_change_list(draft, *description));
    if (!plan) return std::unexpected("the plan was refused");
    return *plan;
}

// Velmo's side of the rename: copy the file, open it, plan the rename and run it, exit.
int rename_side(const std::string& source, const std::string& copy) {
    std::error_code failed;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing,
                               failed);
    if (failed) return 1;
    auto driver = velmo::db::sqlite::SqliteDriver::create(copy);
    if (!driver) return 1;
    auto plan = rename_plan(**driver);
    return plan && structure::execute_plan(**driver, "main", *plan).status ==
                       structure::ApplyStatus::Completed
               ? 0
               : 1;
}

void BM_SqliteRenameBesideCli(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const auto source = folder.path() / "source.db";
    if (folder.path().empty() || !make_million(source.string())) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    // The statements both sides run: the editor's plan for renaming amount to total.
    std::vector<std::string> statements;
    {
        auto driver = velmo::db::sqlite::SqliteDriver::create(source.string());
        if (!driver) return state.SkipWithError("could not open the database");
        auto plan = rename_plan(**driver);
        if (!plan) return state.SkipWithError(plan.error().c_str());
        statements = plan->statements;
    }
    const auto velmo_copy = folder.path() / "velmo.db";
    const auto cli_copy = folder.path() / "cli.db";
    const auto script = folder.path() / "rename.sql";
    {
        std::ofstream out(script);
        out << "PRAGMA foreign_keys=OFF;\nBEGIN;\n";
        for (const auto& statement : statements) out << statement << ";\n";
        out << "COMMIT;\nPRAGMA foreign_key_check;\nPRAGMA foreign_keys=ON;\n";
    }
    // Each side renames a fresh copy, the copy counted on both. The spawner execs the command: a
    // shell of its own runs the copy and then the tool.
    const std::string copy = "cp " + velmo::bench::shell_word(source.string()) + " " +
                             velmo::bench::shell_word(cli_copy.string());
    const std::string client =
        "sh -c " + velmo::bench::shell_word(
                       copy + " && sqlite3 " + velmo::bench::shell_word(cli_copy.string()) + " < " +
                       velmo::bench::shell_word(script.string()) + " > /dev/null");
    velmo::bench::run_pair(
        state, "rename of a column of 1,000,000 rows, SQLite / sqlite3",
        velmo::bench::side_command({"rename", source.string(), velmo_copy.string()}), client, {});
}

BENCHMARK(BM_PostgresStructureBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_MariaDbStructureBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SqliteRenameBesideCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side structure ENGINE (postgres, mariadb) or --side rename SOURCE COPY, one run of
// Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() == 2 && args[0] == "structure") return structure_side(args[1]);
        if (args.size() == 3 && args[0] == "rename") return rename_side(args[1], args[2]);
        return 2;
    });
}
