// Loads the object tree of a PostgreSQL schema with 10,000 tables (made on the test server on the
// first run): the time until the first rows show (the full load: record, driver, schema list,
// server facts), beside psql listing the schemas (\dn); and until every object of the schema is
// loaded and built into the tree's model, beside psql listing the same kinds of object of the
// schema (tables, views, functions, sequences, types, extensions, event triggers and
// materialized views) in one session, in the same run. Ratios are Velmo's time over psql's. Needs
// the VELMO_TEST_PG_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "ui/sidebar/object_tree_model.h"
#include "ui/sidebar/sidebar_jobs.h"

namespace {

namespace fs = std::filesystem;
using namespace velmo;

constexpr int kTables = 10'000;
constexpr const char* kSchema = "velmo_bench_tree";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Mean seconds of one psql run of each listing, measured first, for the ratios.
double psql_schemas_seconds = 0;
double psql_objects_seconds = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Bench {
    std::shared_ptr<storage::ConnectionManager> manager;
    storage::StoredConnectionConfig record;
};

// The manager on a temporary connection file holding one record of the test server.
Bench* bench() {
    static std::unique_ptr<Bench> made = []() -> std::unique_ptr<Bench> {
        if (env("VELMO_TEST_PG_PORT").empty()) return nullptr;
        const fs::path folder = fs::temp_directory_path() / "velmo-sidebar-bench";
        fs::create_directories(folder);
        auto store = std::make_shared<platform::InMemoryCredentialStore>();
        storage::ConnectionManagerServices services;
        services.credentials = store;
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        auto b = std::make_unique<Bench>();
        b->manager = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                                  std::move(services));
        auto& r = b->record;
        r.id = "bench";
        r.name = "bench";
        r.kind = storage::DbKind::Postgres;
        r.host = env("VELMO_TEST_PG_HOST");
        r.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_PG_PORT").c_str()));
        r.user = env("VELMO_TEST_PG_USER");
        r.database = env("VELMO_TEST_PG_DATABASE");
        r.ssl.mode = storage::SslMode::Disabled;
        if (!storage::save_connections(folder / "connections.json", {r})) return nullptr;
        if (!b->manager->store_secret("bench", env("VELMO_TEST_PG_PASSWORD"))) return nullptr;
        auto driver = storage::open_logged_driver(*b->manager, r);
        if (!driver) return nullptr;
        auto count = (*driver)->execute(
            std::nullopt,
            fmt::format("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = '{}'",
                        kSchema),
            1);
        if (!count ||
            db::driver::cell_display_text(*count->first_cell()) != std::to_string(kTables)) {
            (void)(*driver)->execute(std::nullopt,
                                     fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kSchema), 0);
            (void)(*driver)->execute(std::nullopt, fmt::format("CREATE SCHEMA {}", kSchema), 0);
            // In batches: one transaction for 10,000 tables runs out of lock slots.
            for (int from = 1; from <= kTables; from += 500)
                (void)(*driver)->execute(
                    std::nullopt,
                    fmt::format("DO $$ BEGIN FOR i IN {}..{} LOOP EXECUTE format('CREATE TABLE "
                                "{}.t%s (id int "
                                "PRIMARY KEY, name text)', i); END LOOP; END $$",
                                from, std::min(from + 499, kTables), kSchema),
                    0);
        }
        return b;
    }();
    return made.get();
}

void tree_first_rows(benchmark::State& state) {
    auto* b = bench();
    if (!b) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b->manager->disconnect("bench");  // each run opens the connection as a new workspace does
        ui::sidebar::SidebarModel model("bench");
        const auto generation = model.begin_full_load();
        auto loaded = ui::sidebar::full_load_job(*b->manager, "bench");
        if (!loaded) {
            state.SkipWithError(loaded.error().c_str());
            return;
        }
        model.apply_full_load(generation, std::move(loaded));
        benchmark::DoNotOptimize(model.build_tree_items());
        total += seconds_since(start);
    }
    if (psql_schemas_seconds > 0) {
        const double ratio = total / static_cast<double>(state.iterations()) / psql_schemas_seconds;
        state.counters["ratio"] = ratio;
        std::printf("tree first rows / psql \\dn: %.2f\n", ratio);
    }
}

void tree_all_loaded(benchmark::State& state) {
    auto* b = bench();
    if (!b) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    std::size_t rows = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b->manager->disconnect("bench");
        ui::sidebar::SidebarModel model("bench");
        model.apply_full_load(model.begin_full_load(),
                              ui::sidebar::full_load_job(*b->manager, "bench"));
        model.select_schema(kSchema);
        model.begin_objects_load(kSchema, false);
        auto objects = ui::sidebar::objects_job(*b->manager, b->record, kSchema);
        if (!objects) {
            state.SkipWithError(objects.error().c_str());
            return;
        }
        model.apply_objects(model.load_generation, kSchema, std::move(objects));
        ui::sidebar::ObjectTreeModel tree;
        tree.set_rows(model.build_tree_items());
        rows = static_cast<std::size_t>(tree.rowCount(tree.index(0, 0)));
        total += seconds_since(start);
    }
    state.counters["table_rows"] = static_cast<double>(rows);
    if (psql_objects_seconds > 0) {
        const double ratio = total / static_cast<double>(state.iterations()) / psql_objects_seconds;
        state.counters["ratio"] = ratio;
        std::printf("tree of every object / psql listing the same kinds: %.2f\n", ratio);
    }
}

double psql_run(benchmark::State& state, const std::string& commands) {
    if (!bench()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return 0;
    }
    // The password travels in PGPASSWORD, never on the command line.
    setenv("PGPASSWORD", env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    const std::string command = fmt::format(
        "psql -X -At 'host={} port={} user={} dbname={} sslmode=disable' {} > /dev/null",
        env("VELMO_TEST_PG_HOST"), env("VELMO_TEST_PG_PORT"), env("VELMO_TEST_PG_USER"),
        env("VELMO_TEST_PG_DATABASE"), commands);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("psql failed");
            return 0;
        }
        total += seconds_since(start);
    }
    unsetenv("PGPASSWORD");
    return total / static_cast<double>(state.iterations());
}

void psql_schemas(benchmark::State& state) {
    psql_schemas_seconds = psql_run(state, "-c '\\dn'");
}

void psql_objects(benchmark::State& state) {
    std::string commands;
    for (const char* meta : {"dt", "dv", "df", "ds", "dT", "dx", "dy", "dm"})
        commands += fmt::format(" -c '\\{} {}.*'", meta, kSchema);
    psql_objects_seconds = psql_run(state, commands);
}

BENCHMARK(psql_schemas)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(psql_objects)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(tree_first_rows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(tree_all_loaded)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
