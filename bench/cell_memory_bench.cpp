// Memory held per cell by a result of 1,000,000 rows x 8 columns of numbers and short texts, as
// the growth of the process's resident memory while it is held (its blocks are pages mapped of
// their own, beside the C library's heap), with the build time of such a result. Target: at most
// 48 bytes/cell.

#include <benchmark/benchmark.h>

#include <string>

#include "db/driver/query_result.h"
#include "memory_use.h"
#include "sample_result.h"

namespace {

using velmo::bench::resident_bytes;

using velmo::db::driver::CellValue;
using velmo::db::driver::ResultColumn;
using velmo::db::driver::ResultSet;

constexpr std::size_t kRows = 1'000'000;
constexpr std::size_t kColumns = 8;

// An id, a count, a price, a short name, a status, a date, a flag as text, a nullable column.
ResultSet build_result() {
    std::vector<ResultColumn> columns;
    for (std::size_t c = 0; c < kColumns; ++c) columns.push_back({"c" + std::to_string(c), "t"});
    return velmo::bench::sample_result(std::move(columns), kRows);
}

void BM_ResultMemoryPerCell(benchmark::State& state) {
    double bytes_per_cell = 0;
    for (auto _ : state) {
        const long long before = resident_bytes();
        ResultSet rows = build_result();
        const long long held = resident_bytes() - before;
        benchmark::DoNotOptimize(rows.row(0).data());
        bytes_per_cell = static_cast<double>(held) / static_cast<double>(kRows * kColumns);
    }
    state.counters["bytes_per_cell"] = bytes_per_cell;
    state.counters["cells"] = static_cast<double>(kRows * kColumns);
}

BENCHMARK(BM_ResultMemoryPerCell)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
