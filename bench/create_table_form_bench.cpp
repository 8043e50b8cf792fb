// The New Table form's two costs. Opening it on a database of 500 tables until the referenced-
// table list is filled (connect, list, hand the list to the form), beside `psql -c '\dt'` and
// `mariadb -e 'SHOW TABLES'` in the same run; and the preview rebuilt for 50 columns and 10
// foreign keys, which runs on every keystroke while the preview is open (no client does this:
// its figure stands alone, aim under 1 ms). Needs .test-servers/servers.env for the servers.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QLineEdit>
#include <chrono>
#include <cstdlib>
#include <string>

#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "mariadb_bench_options.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "ui/kit/background_task.h"
#include "ui/object_ops/create_table_form.h"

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

// Opens the form and waits until its table list holds every table.
bool open_until_listed(std::uint8_t dialect, const std::string& database, DriverOpener opener) {
    auto& app = offscreen_application();
    velmo::ui::object_ops::CreateTableForm form(
        database, dialect, velmo::db::driver::kDefaultCapabilities, std::move(opener), {});
    const auto start = std::chrono::steady_clock::now();
    while (form.model().tables.size() < kTables && !form.model().tables_error) {
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) return false;
    }
    return form.model().tables.size() == kTables;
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
    const DriverOpener opener = []() -> std::expected<DriverHandle, std::string> {
        auto driver = velmo::db::postgres::connect(pg_settings());
        if (!driver) return std::unexpected(driver.error().display());
        return DriverHandle(*driver);
    };
    const auto psql = [](const std::string& command) {
        return fmt::format("psql -X -q -h {} -p {} -U {} -d {} -c {} > /dev/null",
                           env("VELMO_TEST_PG_HOST"), env("VELMO_TEST_PG_PORT"),
                           env("VELMO_TEST_PG_USER"), env("VELMO_TEST_PG_DATABASE"),
                           velmo::bench::shell_word(command));
    };
    velmo::bench::compare_reads(
        state, kTables, [&] { return open_until_listed(1, kSchema, opener); },
        psql(fmt::format("\\dt {}.*", kSchema)), psql("SELECT 1"),
        {"PGPASSWORD=" + env("VELMO_TEST_PG_PASSWORD"), "PGSSLMODE=disable"});
    velmo::ui::kit::wait_for_background_jobs();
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
    const DriverOpener opener = []() -> std::expected<DriverHandle, std::string> {
        auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
        if (!driver) return std::unexpected(driver.error().display());
        return DriverHandle(*driver);
    };
    const auto client = [](const std::string& sql) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} {} -e {} > /dev/null",
            env("VELMO_TEST_MARIADB_HOST"), env("VELMO_TEST_MARIADB_PORT"),
            env("VELMO_TEST_MARIADB_USER"), kSchema, velmo::bench::shell_word(sql));
    };
    velmo::bench::compare_reads(state, kTables,
                                [&] { return open_until_listed(0, kSchema, opener); },
                                client("SHOW TABLES"), client("SELECT 1"),
                                {"MYSQL_PWD=" + env("VELMO_TEST_MARIADB_PASSWORD")});
    velmo::ui::kit::wait_for_background_jobs();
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
