#pragma once

// What the kind buttons and the X and Y pickers do to a tab's chart, and the choices a tab
// remembers per statement position.

#include <cstddef>
#include <map>
#include <optional>

#include "ui/content/chart_model/chart_spec.h"

namespace velmo::ui::content::chart_model {

using RememberedCharts = std::map<std::size_t, RememberedChart>;

// Stores the chart's choice under its result index, replacing what was there.
void remember(const std::optional<ChartSpec>& chart, RememberedCharts& settings);

// Each changes the tab's chart (when there is one) and then remembers it.
void switch_kind(std::optional<ChartSpec>& chart, ChartKind kind, RememberedCharts& settings);
void set_x(std::optional<ChartSpec>& chart, std::size_t column, const RowSource& rows,
           RememberedCharts& settings);
void toggle_y(std::optional<ChartSpec>& chart, std::size_t column, const RowSource& rows,
              RememberedCharts& settings);

// A line chart holding its five series: further Y boxes are disabled.
bool series_limit_reached(const ChartChoice& chart);

}  // namespace velmo::ui::content::chart_model
