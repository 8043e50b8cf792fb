// The backup and restore dialogs over SQLite, offscreen: how long one redraw of a page takes
// while a backup runs, while a restore runs and on a restore's done page holding its longest
// skipped list (aim 5 ms each; a dialog's redraw has no outside tool to compare with, so the
// figure is given ÷ the aim), and how soon a Stop ends a running backup, against the time one
// batch of 1,000 rows takes in the same run (aim: within one batch, so at most 1.0).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup_stop_probe.h"
#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "transfer/backup/backup_job.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/restore_dialog/restore_view.h"

namespace {

using namespace velmo;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() /
                                      ("velmo-backup-dialog-bench-" + std::to_string(::getpid()));

// Whichever benchmarks a run picks, its folder (a database of 3,000,000 rows and the scripts
// written from it) goes at exit.
struct RemoveFolderAtExit {
    ~RemoveFolderAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(kFolder, ignored);
    }
} remove_folder_at_exit;

constexpr int kBigRows = 3000000;
constexpr double kRedrawAimMs = 5;

// Posted events run until `done()` holds; the thread sleeps between events.
template <typename Done>
bool wait_until(Done done, int limit_ms = 120000) {
    const auto start = Clock::now();
    QTimer wake;
    wake.start(10);
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (Clock::now() - start > std::chrono::milliseconds(limit_ms)) return done();
    }
    return true;
}

// A database of 300 small tables and one of kBigRows rows, made once.
std::shared_ptr<db::driver::Driver> source_database() {
    static std::shared_ptr<db::driver::Driver> driver = [] {
        std::filesystem::create_directories(kFolder);
        const auto file = kFolder / "source.sqlite";
        std::ofstream(file).close();
        std::shared_ptr<db::driver::Driver> made = *db::sqlite::SqliteDriver::create(file.string());
        // One statement a call: the driver runs the first statement of a text only.
        (void)made->execute(std::nullopt, "BEGIN", 0);
        for (int i = 0; i < 300; ++i) {
            (void)made->execute(std::nullopt, fmt::format("CREATE TABLE t{:03} (id INTEGER)", i),
                                0);
            (void)made->execute(std::nullopt, fmt::format("INSERT INTO t{:03} VALUES (1)", i), 0);
        }
        (void)made->execute(std::nullopt, "COMMIT", 0);
        (void)made->execute(
            std::nullopt,
            fmt::format("CREATE TABLE zz_big AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                        "i + 1 FROM n WHERE i < {}) SELECT i AS id, 'name ' || i AS name FROM n",
                        kBigRows),
            0);
        return made;
    }();
    return driver;
}

ui::backup_dialog::SqlDatabaseTarget target_of(std::shared_ptr<db::driver::Driver> driver) {
    return {"bench", "main", "main",
            [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
            storage::DbKind::Sqlite};
}

// Median and worst of `runs` redraws, in milliseconds.
template <typename View>
std::pair<double, double> time_redraws(View& view, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        view.redraw();
        QApplication::processEvents();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return {bench::median(ms), *std::max_element(ms.begin(), ms.end())};
}

void report_redraw(benchmark::State& state, const std::string& prefix,
                   std::pair<double, double> figures) {
    state.counters[prefix + "median_ms"] = figures.first;
    state.counters[prefix + "worst_ms"] = figures.second;
    state.counters[prefix + "median_per_aim"] = figures.first / kRedrawAimMs;
}

// Redraws of the running page once the writer is in the big table, 300 objects behind it.
void BackupRedrawWhileRunning(benchmark::State& state) {
    offscreen_application();
    lib::i18n::set_locale("en");
    auto driver = source_database();
    for (auto _ : state) {
        ui::backup_dialog::BackupView view(target_of(driver));
        view.resize(560, 600);
        view.show();
        wait_until([&] { return !view.loading(); });
        view.start_backup((kFolder / "redraw.sql").string());
        // Eight finished objects and the current one shown.
        wait_until([&] {
            auto* list = view.findChild<QWidget*>("backup-progress-list");
            if (!view.running()) return true;
            if (!list) return false;
            const auto lines = list->findChildren<QWidget*>();
            return std::count_if(lines.begin(), lines.end(),
                                 [](QWidget* line) { return !line->isHidden(); }) >= 9;
        });
        const bool measured_running = view.running();
        const auto figures = time_redraws(view, 200);
        if (!measured_running || !view.running()) {
            state.SkipWithError("the backup ended before its redraws were timed");
            break;
        }
        view.stop_backup();
        wait_until([&] { return !view.running(); });
        report_redraw(state, "", figures);
    }
}
BENCHMARK(BackupRedrawWhileRunning)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Redraws of the restore's running page, and of its done page with 1,000 kept skipped entries and
// the rest counted, collapsed and expanded, and the time a click on Show all or Collapse takes
// until the page is painted.
void RestoreRedraws(benchmark::State& state) {
    offscreen_application();
    lib::i18n::set_locale("en");
    std::filesystem::create_directories(kFolder);
    const auto script = kFolder / "failing.sql";
    {
        std::ofstream out(script);
        for (int i = 0; i < 100000; ++i)
            out << "INSERT INTO missing_table (id, note) VALUES (" << i
                << ", 'a statement long enough to be cut in the skipped list: "
                << std::string(180, 'x') << "');\n";
    }
    for (auto _ : state) {
        const auto file = kFolder / "target.sqlite";
        std::filesystem::remove(file);
        std::ofstream(file).close();
        std::shared_ptr<db::driver::Driver> target =
            *db::sqlite::SqliteDriver::create(file.string());
        ui::restore_dialog::RestoreView view(target_of(target), {}, false);
        view.resize(560, 700);
        view.show();
        view.set_backup_file(script.string());
        view.set_skip_on_error(true);
        view.start_restore();
        const auto running = time_redraws(view, 50);
        wait_until([&] { return view.outcome().has_value(); });
        const auto collapsed = time_redraws(view, 50);
        // Show all and Collapse, each timed from the click until its page is drawn.
        std::vector<double> toggles;
        auto* expand = view.findChild<QPushButton*>("restore-expand-errors");
        for (int i = 0; expand && i < 20; ++i) {
            const bool opening = i % 2 == 0;
            QElapsedTimer timer;
            timer.start();
            expand->click();
            wait_until([&] { return expand->text().startsWith("Collapse") == opening; });
            view.repaint();
            toggles.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (i == 0) state.counters["first_open_ms"] = toggles.back();
        }
        if (expand) expand->click();
        wait_until([&] { return !expand || expand->text().startsWith("Collapse"); });
        const auto expanded = time_redraws(view, 20);
        report_redraw(state, "running_", running);
        report_redraw(state, "done_", collapsed);
        report_redraw(state, "expanded_", expanded);
        if (!toggles.empty())
            report_redraw(
                state, "toggle_",
                {bench::median(toggles), *std::max_element(toggles.begin(), toggles.end())});
        state.counters["skipped"] =
            view.outcome() ? static_cast<double>(view.outcome()->skipped.size()) : 0;
    }
}
BENCHMARK(RestoreRedraws)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A Stop raised from another thread, as the dialog's button does, while the big table is written:
// the time until the job returns and the rows written after the flag, beside one batch's time.
void BackupStopLatency(benchmark::State& state) {
    auto driver = source_database();
    std::filesystem::create_directories(kFolder);
    const auto file = kFolder / "stop.sql";
    transfer::backup::BackupJobInputs inputs;
    inputs.target = file;
    inputs.database = "main";
    inputs.options.schemas = {{"main", {"zz_big"}, {}}};
    inputs.driver = [driver]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
        return driver;
    };
    // One whole run gives the time of a batch.
    inputs.cancel = std::make_shared<std::atomic<bool>>(false);
    inputs.progress = std::make_shared<transfer::backup::BackupProgress>();
    const auto whole_start = Clock::now();
    (void)transfer::backup::run_backup_job(inputs);
    const double batch_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - whole_start).count() /
        (kBigRows / 1000.0);
    std::vector<double> latency_ms, rows_after;
    for (auto _ : state) {
        const auto probe = bench::stop_backup_after(
            inputs, std::chrono::milliseconds(400 + 37 * static_cast<int>(latency_ms.size())));
        latency_ms.push_back(probe.latency_ms);
        rows_after.push_back(probe.rows_after);
    }
    const double latency = bench::median(latency_ms);
    state.counters["stop_ms"] = latency;
    state.counters["worst_stop_ms"] = *std::max_element(latency_ms.begin(), latency_ms.end());
    state.counters["batch_ms"] = batch_ms;
    state.counters["stop_per_batch"] = batch_ms > 0 ? latency / batch_ms : 0;
    state.counters["worst_rows_after_stop"] =
        *std::max_element(rows_after.begin(), rows_after.end());
}
BENCHMARK(BackupStopLatency)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
