// The data grid over a result of 1,000,000 rows x 8 columns: milliseconds to paint one screen of
// cells offscreen while scrolling a page at a time (target under 16 ms), the grid's memory beyond
// the result itself (target under 5 %; the window's fixed cost is reported apart), and copies of
// 100,000 x 8 cells as TSV and as INSERT statements in MB/s. The TSV copy's peer does the same job
// in the same run: DuckDB, on one thread as the copy is, writing the same rows as tab-separated
// text into a file with its own COPY, while the copy's text is written into a file too. The ratio
// is Velmo's time over DuckDB's.

#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/driver/query_result.h"
#include "memory_use.h"
#include "sample_result.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/kit/icons.h"

namespace {

using velmo::db::driver::CellValue;
using velmo::db::driver::ResultColumn;
using velmo::db::driver::ResultSet;
namespace grid = velmo::ui::content::grid;

constexpr std::size_t kColumns = 8;

using velmo::bench::heap_in_use;
using velmo::bench::resident_bytes;

QApplication& application() {
    static int argc = 1;
    static char name[] = "velmo-grid-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: at exit Qt's own statics may already be gone.
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        velmo::ui::kit::init_icons();
        return created;
    }();
    return *app;
}

// An id, a count, a price, a short name, a status, a date-time, a flag, a nullable number.
ResultSet build_result(std::size_t rows) {
    std::vector<ResultColumn> columns = {{"id", "integer"},          {"count", "bigint"},
                                         {"price", "numeric(12,2)"}, {"name", "text"},
                                         {"status", "varchar(16)"},  {"created", "timestamp"},
                                         {"flag", "boolean"},        {"score", "integer"}};
    return velmo::bench::sample_result(std::move(columns), rows);
}

void BM_PaintScreenWhileScrolling(benchmark::State& state) {
    application();
    const long long before_result = resident_bytes();
    ResultSet result = build_result(1'000'000);
    const long long result_bytes = resident_bytes() - before_result;

    const long long before_grid = heap_in_use();
    auto data_grid = std::make_unique<grid::DataGrid>();
    data_grid->resize(1400, 900);
    data_grid->set_result(std::move(result));
    // What the model and the view keep for the rows (Qt's row header holds 8 bytes per row).
    const long long installed_bytes = heap_in_use() - before_grid;
    data_grid->show();
    QApplication::processEvents();
    auto* view = data_grid->view();
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        view->viewport()->render(&painter);
    }
    // The rest is fixed: the window's backing store, fonts and icons, whatever the row count.
    const long long fixed_bytes =
        heap_in_use() - before_grid - image.sizeInBytes() - installed_bytes;

    auto* bar = view->verticalScrollBar();
    int screens = 0;
    for (auto _ : state) {
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        QPainter painter(&image);
        view->viewport()->render(&painter);
        ++screens;
    }
    // The time per iteration is the time per screen.
    state.counters["screens"] = screens;
    state.counters["visible_rows"] = bar->pageStep();
    state.counters["grid_overhead_pct"] =
        100.0 * static_cast<double>(installed_bytes) / static_cast<double>(result_bytes);
    state.counters["window_fixed_MB"] = static_cast<double>(fixed_bytes) / 1e6;
}
BENCHMARK(BM_PaintScreenWhileScrolling)->Unit(benchmark::kMillisecond)->Iterations(200);

grid::GridState copy_state() {
    grid::GridState s;
    s.set_result(std::make_shared<const ResultSet>(build_result(100'000)));
    s.dialect = velmo::db::driver::kDialectPostgres;
    return s;
}

// Seconds of one TSV copy written to a file, for the ratio the peer prints.
double g_grid_tsv_seconds = 0;

void BM_CopyTsv(benchmark::State& state) {
    const grid::GridState s = copy_state();
    char path[] = "/tmp/velmo-grid-copy-XXXXXX";
    const int fd = mkstemp(path);
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto text =
            grid::rows_copy_text(s, grid::CopyFormat::Tsv, grid::CopyRows::run(0, 100'000), {});
        bytes += text->size();
        if (fd >= 0 && (::lseek(fd, 0, SEEK_SET) < 0 || ::ftruncate(fd, 0) != 0 ||
                        ::write(fd, text->data(), text->size()) < 0))
            state.SkipWithError("the copy could not be written");
        benchmark::DoNotOptimize(text);
    }
    if (fd >= 0) ::close(fd);
    std::remove(path);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    g_grid_tsv_seconds = spent.count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CopyTsv)->Unit(benchmark::kMillisecond);

void BM_CopyInsert(benchmark::State& state) {
    const grid::GridState s = copy_state();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = grid::rows_copy_text(s, grid::CopyFormat::Insert,
                                         grid::CopyRows::run(0, 100'000), {"public", "orders"});
        bytes += text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CopyInsert)->Unit(benchmark::kMillisecond);

// The peer: DuckDB writes 100,000 rows of the same shape as tab-separated text with its own COPY.
void BM_PeerDuckDbCopyTsv(benchmark::State& state) {
    duckdb_database db;
    duckdb_connection con;
    if (duckdb_open(nullptr, &db) != DuckDBSuccess || duckdb_connect(db, &con) != DuckDBSuccess) {
        state.SkipWithError("duckdb did not open");
        return;
    }
    duckdb_result ignored;
    duckdb_query(con, "SET threads TO 1", &ignored);
    duckdb_destroy_result(&ignored);
    duckdb_query(con,
                 "CREATE TABLE orders AS SELECT i AS id, i * 7 AS count, i * 0.25 AS price, "
                 "'customer ' || (i % 1000) AS name, CASE WHEN i % 2 = 0 THEN 'shipped' ELSE "
                 "'pending' END AS status, TIMESTAMP '2024-05-17 10:22:31' AS created, "
                 "CASE WHEN i % 3 = 0 THEN 't' ELSE 'f' END AS flag, CASE WHEN i % 5 = 0 THEN NULL "
                 "ELSE i % 97 END AS score FROM range(100000) t(i)",
                 &ignored);
    duckdb_destroy_result(&ignored);
    char path[] = "/tmp/velmo-grid-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    const std::string copy =
        std::string("COPY orders TO '") + path + "' (FORMAT csv, DELIMITER '\t', HEADER)";
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        duckdb_result result;
        duckdb_query(con, copy.c_str(), &result);
        duckdb_destroy_result(&result);
        FILE* f = std::fopen(path, "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            bytes += static_cast<std::size_t>(std::ftell(f));
            std::fclose(f);
        }
    }
    std::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double peer_seconds = spent.count() / static_cast<double>(state.iterations());
    if (peer_seconds > 0 && g_grid_tsv_seconds > 0) {
        state.counters["ratio"] = g_grid_tsv_seconds / peer_seconds;
        std::printf(
            "TSV copy of 100,000 x 8 into a file: velmo %.1f ms, DuckDB COPY (one thread) "
            "%.1f ms, velmo / DuckDB %.2f\n",
            g_grid_tsv_seconds * 1000, peer_seconds * 1000, g_grid_tsv_seconds / peer_seconds);
    }
    duckdb_disconnect(&con);
    duckdb_close(&db);
}
BENCHMARK(BM_PeerDuckDbCopyTsv)->Unit(benchmark::kMillisecond);

}  // namespace
