// The data grid over a result of 1,000,000 rows x 8 columns: milliseconds to paint one screen of
// cells offscreen while scrolling a page at a time (target under 16 ms), the grid's memory beyond
// the result itself (target under 5 %; the window's fixed cost is reported apart), and copies of
// 100,000 x 8 cells as TSV and as INSERT statements in MB/s. The TSV copy's peer does the same job
// in the same run: DuckDB, on one thread as the copy is, writing the same rows as tab-separated
// text into a file with its own COPY, while the copy's text is written into a file too. The ratio
// is Velmo's time over DuckDB's.

#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "db/driver/query_result.h"
#include "memory_use.h"
#include "sample_result.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/kit/icons.h"
#include "ui_pair.h"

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

// Velmo's side of the pair: the rows as a result, copied as TSV, the text written to `path`.
int copy_tsv_side(const std::string& path) {
    const grid::GridState s = copy_state();
    auto text = grid::rows_copy_text(s, grid::CopyFormat::Tsv, grid::CopyRows::run(0, 100'000), {});
    if (!text) return 1;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 1;
    const bool written = std::fwrite(text->data(), 1, text->size(), out) == text->size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

void BM_CopyTsv(benchmark::State& state) {
    const grid::GridState s = copy_state();
    char path[] = "/tmp/velmo-grid-copy-XXXXXX";
    const int fd = mkstemp(path);
    std::size_t bytes = 0;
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

// The peer's side: DuckDB makes 100,000 rows of the same shape and writes them to `path` as
// tab-separated text with its own COPY.
int duckdb_copy_side(const std::string& path) {
    duckdb_database db;
    duckdb_connection con;
    if (duckdb_open(nullptr, &db) != DuckDBSuccess) return 1;
    if (duckdb_connect(db, &con) != DuckDBSuccess) {
        duckdb_close(&db);
        return 1;
    }
    bool ok = true;
    for (const std::string& sql : {
             std::string("SET threads TO 1"),
             std::string(
                 "CREATE TABLE orders AS SELECT i AS id, i * 7 AS count, i * 0.25 AS price, "
                 "'customer ' || (i % 1000) AS name, CASE WHEN i % 2 = 0 THEN 'shipped' ELSE "
                 "'pending' END AS status, TIMESTAMP '2024-05-17 10:22:31' AS created, "
                 "CASE WHEN i % 3 = 0 THEN 't' ELSE 'f' END AS flag, CASE WHEN i % 5 = 0 THEN NULL "
                 "ELSE i % 97 END AS score FROM range(100000) t(i)"),
             "COPY orders TO '" + path + "' (FORMAT csv, DELIMITER '\t', HEADER, NULLSTR 'NULL')",
         }) {
        duckdb_result result;
        ok = ok && duckdb_query(con, sql.c_str(), &result) == DuckDBSuccess;
        duckdb_destroy_result(&result);
    }
    duckdb_disconnect(&con);
    duckdb_close(&db);
    return ok ? 0 : 1;
}

// The plain peer's side: the same rows as plain values, formatted as tab-separated text in a
// buffer and written to `path`; what any program that holds the rows does at the least.
int plain_copy_side(const std::string& path) {
    struct Row {
        std::int64_t id;
        std::uint64_t count;
        double price;
        std::string name;
        std::string status;
        std::string created;
        std::string flag;
        std::optional<std::int64_t> score;
    };
    std::vector<Row> rows;
    rows.reserve(100'000);
    for (std::size_t r = 0; r < 100'000; ++r)
        rows.push_back({static_cast<std::int64_t>(r), r * 7, static_cast<double>(r) * 0.25,
                        "customer " + std::to_string(r % 1000), r % 2 == 0 ? "shipped" : "pending",
                        "2024-05-17 10:22:31", r % 3 == 0 ? "t" : "f",
                        r % 5 != 0 ? std::optional<std::int64_t>(r % 97) : std::nullopt});
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text),
                   "id\tcount\tprice\tname\tstatus\tcreated\tflag\tscore\n");
    for (const Row& row : rows) {
        fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\t{}\t{}\t", row.id, row.count,
                       row.price, row.name, row.status, row.created, row.flag);
        if (row.score)
            fmt::format_to(std::back_inserter(text), "{}", *row.score);
        else
            text.append(std::string_view("NULL"));
        text.push_back('\n');
    }
    text.resize(text.size() - 1);  // the copy ends without a line break
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 1;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

// Velmo's copy beside the peer started with `--side PEER_MODE FILE`, each writing its own file.
void copy_beside(benchmark::State& state, const std::string& peer_mode, const std::string& what) {
    const velmo::bench::RunFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    velmo::bench::run_pair(
        state, "TSV copy of 100,000 x 8 into a file / " + what,
        velmo::bench::side_command({"copy-tsv", (folder.path() / "velmo.tsv").string()}),
        velmo::bench::side_command({peer_mode, (folder.path() / "peer.tsv").string()}), {});
}

void BM_CopyTsvBesideDuckDbCopy(benchmark::State& state) {
    copy_beside(state, "duckdb-copy", "DuckDB COPY (one thread)");
}
BENCHMARK(BM_CopyTsvBesideDuckDbCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CopyTsvBesidePlainProgram(benchmark::State& state) {
    copy_beside(state, "plain-copy", "a plain program formatting the same rows");
}
BENCHMARK(BM_CopyTsvBesidePlainProgram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side copy-tsv FILE (Velmo's copy), duckdb-copy FILE or plain-copy FILE (the peers'),
// one run of that side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2) return 2;
        if (args[0] == "copy-tsv") return copy_tsv_side(args[1]);
        if (args[0] == "duckdb-copy") return duckdb_copy_side(args[1]);
        if (args[0] == "plain-copy") return plain_copy_side(args[1]);
        return 2;
    });
}
