#pragma once

// Chart items from result rows: which rows become bars, points or slices, their labels and values,
// and the texts around them (caption, units, number abbreviations, file-name stem).

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/content/chart_model/chart_spec.h"

namespace velmo::ui::content::chart_model {

struct ChartItem {
    std::string label;
    std::vector<double> values;  // one per Y column, in Y order; finite
    bool operator==(const ChartItem&) const = default;
};

// Bar and pie charts draw at most this many items.
inline constexpr std::size_t kItemLimit = 50;

struct Unit {
    double threshold;
    std::string suffix;
};
using UnitList = std::vector<Unit>;

// A cell as a finite number: integers, floats, and texts that read as one when trimmed.
std::optional<double> cell_number(const CellValue& cell);
// A cell's text for labels: empty for null, shortest decimal for floats (in powers of ten where an
// axis would write them, "1.7976931348623157e308"), <N bytes> for bytes.
std::string value_label(const CellValue& cell);

std::optional<ChartItem> row_point(const ChartChoice& chart, std::span<const CellValue> row);
// Line charts come sorted by label; the others keep row order. Not cut to the item limit.
std::vector<ChartItem> column_numbers(const ChartChoice& chart, const RowSource& rows);
// Two labels that both read as numbers by value; any other pair by their bytes, a time with its
// zone by the bytes of its instant in UTC.
std::strong_ordering compare_labels(std::string_view a, std::string_view b);
// Stable, by compare_labels; a mix of labels that it cannot order keeps every item all the same.
void sort_items(std::vector<ChartItem>& items);

// The metric's value text and its column's name.
std::pair<std::string, std::string> metric_texts(const ChartChoice& chart,
                                                 std::span<const std::string> column_names,
                                                 const RowSource& rows);
// "x × y1, y2", or the Y names alone without X.
std::string join_values(const ChartChoice& chart, std::span<const std::string> column_names);
std::string column_name(std::span<const std::string> column_names,
                        std::optional<std::size_t> index);

// B, M, K; in "zh-CN" 亿 and 万.
UnitList unit_suffix(bool zh_cn);
// 1500 gives 1.5K, 999950 gives 1M, 12.5 gives 12.5, 1.8e308 gives 1.8e308 (from a million of
// the largest unit on); below the units, at most `decimals` decimals.
std::string format_number(double value, const UnitList& units, int decimals = 2);
// The decimals that write every multiple of an axis step apart from its neighbours: 2, or more
// for a step below a hundredth.
int step_decimals(double step);
struct AxisScale;
// An axis' tick texts from min to max, in one notation: powers of ten throughout where the largest
// tick or the step would need them.
std::vector<std::string> tick_texts(const AxisScale& scale, const UnitList& units);

// Characters a file name cannot hold become "-".
std::string safe_file_stem(std::string_view text);
// "chart-x-y1,y2", made safe for a file name.
std::string export_file_stem(const ChartChoice& chart, std::span<const std::string> column_names);

}  // namespace velmo::ui::content::chart_model
