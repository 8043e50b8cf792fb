#pragma once

#include "ui/content/chart_model/svg_chart.h"

namespace velmo::ui::content::chart {

// The active theme's background, text, muted text, border and five chart colours.
chart_model::ChartPalette svg_palette();

}  // namespace velmo::ui::content::chart
