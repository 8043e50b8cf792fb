// Charting a large result: recommend a chart, build its points and write its SVG, for a
// 1,000,000-row result with a time column and three numeric series. No engine takes part, so
// there is no peer client to compare with; the figure is the time against the 500 ms aim.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ui/content/chart_model/directive.h"
#include "ui/content/chart_model/export_document.h"

namespace {

using namespace velmo::ui::content::chart_model;

const RowList& rows() {
    static const RowList list = [] {
        std::vector<std::vector<CellValue>> out;
        out.reserve(1'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            const int minute = i % 60, hour = (i / 60) % 24, day = (i / 1440) % 28 + 1,
                      month = (i / 40320) % 12 + 1, year = 2000 + i / 483840;
            out.push_back({CellValue::from_date_time(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:00",
                                                                 year, month, day, hour, minute)),
                           CellValue::from_float(i * 0.5), CellValue::from_int(i % 977),
                           CellValue::from_float(1e6 - i)});
        }
        return RowList(std::move(out));
    }();
    return list;
}

void BM_ChartOfMillionRows(benchmark::State& state) {
    const std::vector<std::string> names{"at", "a", "b", "c"};
    const std::vector<std::optional<std::string>> types{"timestamp", "double", "int", "double"};
    const ChartPalette palette{"#ffffff",
                               "#111111",
                               "#777777",
                               "#dddddd",
                               {"#007aff", "#10b981", "#f97316", "#a855f7", "#ef4444"}};
    const RowList& data = rows();
    std::size_t svg_bytes = 0;
    for (auto _ : state) {
        const auto spec =
            apply_directive({0, "select * from readings", names, types, data}, nullptr);
        const auto document = export_document(*spec, data, palette, false);
        svg_bytes = document.svg.size();
        benchmark::DoNotOptimize(svg_bytes);
    }
    state.counters["svg_bytes"] = static_cast<double>(svg_bytes);
}
BENCHMARK(BM_ChartOfMillionRows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
