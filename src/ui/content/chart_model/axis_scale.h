#pragma once

// The value axis of bar and line charts: a range with nice ends in 4 or 5 equal steps.

#include <cstdint>
#include <span>
#include <vector>

#include "ui/content/chart_model/points.h"

namespace velmo::ui::content::chart_model {

struct AxisScale {
    double min = 0;  // 0 or below
    double max = 1;  // above 0
    std::uint8_t ticks = 4;
    // Where `value` stands from min (0) to max (1).
    double fraction(double value) const;
    // The value of tick i, 0 at min and `ticks` at max.
    double tick(int i) const;
    bool operator==(const AxisScale&) const = default;
};

// p × the first of 1, 2, 2.5, 5, 10 not below x / p, p = 10^floor(log10 x); x > 0.
double nice_step(double x);
// Every value of every series; NaN skipped; zero always inside.
AxisScale axis_scale(std::span<const std::vector<double>> series);
// The first value of each item (items without values are skipped).
AxisScale axis_scale_first(std::span<const ChartItem> items);
// The first `series` values of each item.
AxisScale axis_scale_items(std::span<const ChartItem> items, std::size_t series);
// The scale over an already folded range.
AxisScale axis_scale_of_range(double low, double high);

}  // namespace velmo::ui::content::chart_model
