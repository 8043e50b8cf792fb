/*
 * Folds chart values into a low and a high that both start at zero, then rounds that range outward
 * to nice ends. The series and item variants all end in axis_scale_of_range. With no values the
 * range is 0 to 0, which leaves the default axis of 0 to 1 in 4 steps.
 */
#include "ui/content/chart_model/axis_scale.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::content::chart_model {

// For x = 17.5, p is 10 and c is 1.75, so the step is 20; c = 9 passes every multiple and gives 10
// × p.
double nice_step(double x) {
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    const double c = x / p;
    for (const double m : {1.0, 2.0, 2.5, 5.0})
        if (c <= m) return p * m;
    return p * 10.0;
}

namespace {

// `ticks` nice steps reaching `reach`; `reach` itself where they overflow near the largest double
// or the step underflows below the smallest.
double nice_end(double reach, std::uint8_t ticks) {
    const double end = ticks * nice_step(reach / ticks);
    return std::isfinite(end) && end >= reach ? end : reach;
}

}  // namespace

AxisScale axis_scale_of_range(double low, double high) {
    AxisScale scale;
    if (high > 0) {
        const double t4 = nice_end(high, 4);
        const double t5 = nice_end(high, 5);
        // The tighter end wins and a tie keeps 4 steps: 45 gives 80 in 4 or 50 in 5, so 50; 90
        // gives 100 both ways.
        if (t4 > t5) {
            scale.max = t5;
            scale.ticks = 5;
        } else {
            scale.max = t4;
            scale.ticks = 4;
        }
    }
    // Takes the step count already chosen for the top, since the ticks divide the whole span from
    // min to max.
    if (low < 0) scale.min = -nice_end(-low, scale.ticks);
    return scale;
}

// Halved where the span itself overflows: both ends may be near the largest double.
double AxisScale::fraction(double value) const {
    const double span = max - min;
    if (std::isfinite(span)) return (value - min) / span;
    return (value / 2 - min / 2) / (max / 2 - min / 2);
}

double AxisScale::tick(int i) const {
    if (i >= ticks) return max;
    const double span = max - min;
    if (std::isfinite(span)) return min + i * (span / ticks);
    return 2 * (min / 2 + i * ((max / 2 - min / 2) / ticks));
}

namespace {

void fold(double value, double& low, double& high) {
    if (std::isnan(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
}

}  // namespace

AxisScale axis_scale(std::span<const std::vector<double>> series) {
    double low = 0, high = 0;
    for (const auto& values : series)
        for (const double v : values) fold(v, low, high);
    return axis_scale_of_range(low, high);
}

AxisScale axis_scale_first(std::span<const ChartItem> items) {
    return axis_scale_items(items, 1);
}

AxisScale axis_scale_items(std::span<const ChartItem> items, std::size_t series) {
    double low = 0, high = 0;
    for (const ChartItem& item : items)
        for (std::size_t j = 0; j < std::min(series, item.values.size()); ++j)
            fold(item.values[j], low, high);
    return axis_scale_of_range(low, high);
}

}  // namespace velmo::ui::content::chart_model
