// Opens the object tree of a PostgreSQL connection whose schema holds 10,000 tables (made on the
// test server on the first run): until the first rows show (the full load: record, driver, schema
// list, server facts), beside psql listing the schemas (\dn); and until every object of the
// schema is loaded and shown in the tree, beside psql listing the same kinds of object of the
// schema (tables, views, functions, sequences, types, extensions, event triggers and materialized
// views) in one session. Both sides are whole processes alternating who goes first; Velmo's is
// this program started again with --side: it reads the connection file, opens the sidebar on the
// offscreen screen, waits until the tree shows what was asked and exits. Ratios are Velmo's time
// over psql's. Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env in the
// environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "ui/kit/background_task.h"
#include "ui/sidebar/object_tree_model.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui_pair.h"

namespace {

namespace fs = std::filesystem;
using namespace velmo;

constexpr int kTables = 10'000;
constexpr const char* kSchema = "velmo_bench_tree";
constexpr const char* kId = "bench";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A manager on the connection file of `folder`, the password in memory as the keyring hands it.
std::shared_ptr<storage::ConnectionManager> manager_in(const fs::path& folder) {
    storage::ConnectionManagerServices services;
    services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
    services.openers =
        std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    auto manager = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                                std::move(services));
    if (!manager->store_secret(kId, env("VELMO_TEST_PG_PASSWORD"))) return nullptr;
    return manager;
}

// The connection file of one record of the test server, and the schema's 10,000 tables.
bool prepare(const fs::path& folder) {
    if (env("VELMO_TEST_PG_PORT").empty()) return false;
    storage::StoredConnectionConfig r;
    r.id = kId;
    r.name = kId;
    r.kind = storage::DbKind::Postgres;
    r.host = env("VELMO_TEST_PG_HOST");
    r.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_PG_PORT").c_str()));
    r.user = env("VELMO_TEST_PG_USER");
    r.database = env("VELMO_TEST_PG_DATABASE");
    r.ssl.mode = storage::SslMode::Disabled;
    if (!storage::save_connections(folder / "connections.json", {r})) return false;
    auto manager = manager_in(folder);
    if (!manager) return false;
    auto driver = storage::open_logged_driver(*manager, r);
    if (!driver) return false;
    auto count = (*driver)->execute(
        std::nullopt,
        fmt::format("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = '{}'", kSchema),
        1);
    if (count && db::driver::cell_display_text(*count->first_cell()) == std::to_string(kTables))
        return true;
    (void)(*driver)->execute(std::nullopt, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kSchema),
                             0);
    (void)(*driver)->execute(std::nullopt, fmt::format("CREATE SCHEMA {}", kSchema), 0);
    // In batches: one transaction for 10,000 tables runs out of lock slots.
    for (int from = 1; from <= kTables; from += 500)
        (void)(*driver)->execute(
            std::nullopt,
            fmt::format("DO $$ BEGIN FOR i IN {}..{} LOOP EXECUTE format('CREATE TABLE {}.t%s (id "
                        "int PRIMARY KEY, name text)', i); END LOOP; END $$",
                        from, std::min(from + 499, kTables), kSchema),
            0);
    return true;
}

const ui::sidebar::SchemaEntry* schema_entry(const ui::sidebar::SidebarView& view) {
    for (const auto& entry : view.model().schemas.entries)
        if (entry.name == kSchema) return &entry;
    return nullptr;
}

// Velmo's side: the sidebar opened on the connection until its first rows show (`all` false) or
// until the schema's objects are loaded and shown; 0 when they are.
int tree_side(const fs::path& folder, bool all) {
    offscreen_application();
    auto manager = manager_in(folder);
    if (!manager) return 1;
    bool shown = false;
    {
        ui::sidebar::SidebarView view(kId, manager);
        velmo::bench::show_painted(view, 320, 900);
        const auto listed = [&] {
            return view.model().schemas.state != ui::sidebar::SchemaListState::State::Connecting &&
                   view.tree_model()->rowCount() > 0;
        };
        shown = run_until(listed);
        if (shown && all) {
            view.select_schema(kSchema);
            shown = run_until([&] {
                const auto* entry = schema_entry(view);
                return !entry ||
                       (entry->objects.state != ui::sidebar::ObjectsState::State::NotLoaded &&
                        entry->objects.state != ui::sidebar::ObjectsState::State::Loading);
            });
            const auto* entry = schema_entry(view);
            shown = shown && entry && entry->objects.objects.tables.size() == kTables;
        }
        view.repaint();
        shown = shown && view.model().schemas.state == ui::sidebar::SchemaListState::State::Loaded;
    }
    ui::kit::wait_for_background_jobs();
    return shown ? 0 : 1;
}

void tree_beside_psql(benchmark::State& state, bool all) {
    const velmo::bench::RunFolder folder;
    if (folder.path().empty() || !prepare(folder.path())) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    std::string commands;
    if (all) {
        for (const char* meta : {"dt", "dv", "df", "ds", "dT", "dm"})
            commands += " -c " + velmo::bench::shell_word(fmt::format("\\{} {}.*", meta, kSchema));
        // Extensions and event triggers belong to the database, not to a schema.
        commands += " -c '\\dx' -c '\\dy'";
    } else {
        commands = " -c '\\dn'";
    }
    velmo::bench::run_pair(
        state,
        all ? "tree of every object / psql listing the same kinds" : "tree first rows / psql \\dn",
        velmo::bench::side_command({all ? "tree-all" : "tree-first", folder.path().string()}),
        velmo::bench::psql_command(commands), velmo::bench::postgres_env());
}

void tree_first_rows(benchmark::State& state) {
    tree_beside_psql(state, false);
}
void tree_all_loaded(benchmark::State& state) {
    tree_beside_psql(state, true);
}

BENCHMARK(tree_first_rows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(tree_all_loaded)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side tree-first FOLDER or --side tree-all FOLDER, one run of Velmo's side on the
// connection file in FOLDER.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2 || (args[0] != "tree-first" && args[0] != "tree-all")) return 2;
        return tree_side(args[1], args[0] == "tree-all");
    });
}
