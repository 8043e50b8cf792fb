// The New Table form's two costs. Opening it on a database of 500 tables until the referenced-
// table list is filled (connect, list, hand the list to the form), beside `psql -c '\dt'` and
// `mariadb -e 'SHOW TABLES'` in the same run, both as whole processes alternating who goes first
// (Velmo's is this program started again with --side: start, connect, the form shown on the
// offscreen screen until its list is filled and painted, exit); and the preview rebuilt for 50
// columns and 10 foreign keys, which runs on every keystroke while the preview is open (no client
// does this: its figure stands alone, aim under 1 ms). Needs .test-servers/servers.env for the
// servers.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QLineEdit>
#include <cstdlib>
#include <string>

#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "mariadb_bench_options.h"
#include "offscreen_app.h"
#include "ui/kit/background_task.h"
#include "ui/object_ops/create_table_form.h"
#include "ui_pair.h"

namespace {

namespace ct = velmo::ui::object_ops::create_table_form;
using velmo::storage::DriverHandle;
using velmo::storage::DriverOpener;

constexpr int kTables = 500;
constexpr const char* kSchema = "velmo_bench_new_table";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Velmo's side: opens the form on the offscreen screen and waits until its table list holds
// every table; 0 when it does.
int open_until_listed(std::uint8_t dialect, const std::string& database, DriverOpener opener) {
    offscreen_application();
    bool listed = false;
    {
        velmo::ui::object_ops::CreateTableForm form(
            database, dialect, velmo::db::driver::kDefaultCapabilities, std::move(opener), {});
        velmo::bench::show_painted(form);
        run_until(
            [&] { return form.model().tables.size() >= kTables || form.model().tables_error; },
            30'000);
        form.repaint();
        listed = form.model().tables.size() == kTables;
    }
    velmo::ui::kit::wait_for_background_jobs();
    return listed ? 0 : 1;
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

int new_table_side(const std::string& engine) {
    if (engine == "postgres")
        return open_until_listed(1, kSchema, []() -> std::expected<DriverHandle, std::string> {
            auto driver = velmo::db::postgres::connect(pg_settings());
            if (!driver) return std::unexpected(driver.error().display());
            return DriverHandle(*driver);
        });
    return open_until_listed(0, kSchema, []() -> std::expected<DriverHandle, std::string> {
        auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
        if (!driver) return std::unexpected(driver.error().display());
        return DriverHandle(*driver);
    });
}

void BM_PostgresNewTableBesideClient(benchmark::State& state) {
    auto setup = velmo::db::postgres::connect(pg_settings());
    if (!setup) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    (void)(*setup)->execute(std::nullopt, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kSchema),
                            0);
    (void)(*setup)->execute(std::nullopt, fmt::format("CREATE SCHEMA {}", kSchema), 0);
    (void)(*setup)->execute(
        std::nullopt,
        fmt::format("DO $$ BEGIN FOR i IN 1..{} LOOP EXECUTE format('CREATE TABLE {}.t%s (id int "
                    "PRIMARY KEY)', i); END LOOP; END $$",
                    kTables, kSchema),
        0);
    velmo::bench::run_pair(
        state, fmt::format("New Table form over {} tables, PostgreSQL / psql \\dt", kTables),
        velmo::bench::side_command({"new-table", "postgres"}),
        velmo::bench::psql_command(
            "-c " + velmo::bench::shell_word(fmt::format("\\dt {}.*", kSchema)), "-q"),
        velmo::bench::postgres_env());
    (void)(*setup)->execute(std::nullopt, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kSchema),
                            0);
}

void BM_MariaDbNewTableBesideClient(benchmark::State& state) {
    auto setup = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (!setup) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    const std::string database = env("VELMO_TEST_MARIADB_DATABASE");
    (void)(*setup)->execute(database, fmt::format("DROP DATABASE IF EXISTS {}", kSchema), 0);
    (void)(*setup)->execute(database, fmt::format("CREATE DATABASE {}", kSchema), 0);
    for (int i = 1; i <= kTables; ++i)
        (void)(*setup)->execute(kSchema, fmt::format("CREATE TABLE t{} (id int PRIMARY KEY)", i),
                                0);
    velmo::bench::run_pair(
        state, fmt::format("New Table form over {} tables, MariaDB / mariadb SHOW TABLES", kTables),
        velmo::bench::side_command({"new-table", "mariadb"}),
        velmo::bench::mariadb_command(kSchema, "SHOW TABLES"), velmo::bench::mariadb_env());
    (void)(*setup)->execute(database, fmt::format("DROP DATABASE IF EXISTS {}", kSchema), 0);
}

// 50 columns (every fifth a key, defaults of each kind) and 10 foreign keys, half to the new
// table itself and half to another table with its columns loaded.
ct::CreateTableModel wide_form(std::uint8_t dialect) {
    auto model = ct::new_model("shop", dialect, velmo::db::driver::kDefaultCapabilities);
    model.table_name = "wide";
    model.tables = {"users"};
    for (int i = 1; i < 50; ++i)
        model.columns.push_back({fmt::format("c{}", i), i % 2 ? "int" : "varchar(40)",
                                 i % 3 == 0   ? "'x'"
                                 : i % 3 == 1 ? "0"
                                              : "",
                                 true, false, false});
    for (int i = 0; i < 10; ++i) {
        const auto id = ct::add_foreign_key_row(model);
        auto& row = *ct::find_foreign_key_row(model, id);
        row.column.chosen = fmt::format("c{}", 2 * i + 1);
        if (i % 2) {
            ct::on_referenced_table_changed(model, id, ct::own_table_label(), true);
        } else {
            auto load = ct::on_referenced_table_changed(model, id, "users", true);
            if (load)
                ct::apply_referenced_columns(model, ct::ColumnList{{"uid", "name"}, "uid"}, id,
                                             load->generation);
        }
    }
    return model;
}

void BM_PreviewBuild50Columns10Keys(benchmark::State& state) {
    const auto model = wide_form(static_cast<std::uint8_t>(state.range(0)));
    if (!ct::build(model)) {
        state.SkipWithError("the wide form does not build");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ct::build(model));
}

// One keystroke in a column name with the preview open: the model follows, the foreign-key
// choices are refreshed and the preview is built and shown again.
void BM_KeystrokeWithPreviewOpen(benchmark::State& state) {
    offscreen_application();
    velmo::ui::object_ops::CreateTableForm form("shop", 1, velmo::db::driver::kDefaultCapabilities,
                                                {}, {});
    for (int i = 1; i < 50; ++i) {
        form.add_column();
        form.column_widgets().back().name->setText(QString("c%1").arg(i));
        form.column_widgets().back().type->setText("int");
    }
    for (int i = 0; i < 10; ++i) {
        form.add_foreign_key_row();
        form.choose_referenced_table(form.foreign_key_widgets().back().id, ct::own_table_label());
    }
    form.table_name_input()->setText("wide");
    form.set_preview_expanded(true);
    auto* input = form.column_widgets()[10].name;
    bool flip = false;
    for (auto _ : state) {
        input->setText(flip ? "c10" : "c10x");
        flip = !flip;
    }
}

}  // namespace

BENCHMARK(BM_PostgresNewTableBesideClient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MariaDbNewTableBesideClient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewBuild50Columns10Keys)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeWithPreviewOpen)->Unit(benchmark::kMicrosecond);

// With --side new-table ENGINE (postgres, mariadb), one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 2 && args[0] == "new-table" ? new_table_side(args[1]) : 2;
    });
}
