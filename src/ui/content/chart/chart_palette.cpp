/*
 * Reads the active theme's colours at the moment of the call and turns them into hex text for the
 * chart; nothing is cached, so a theme change needs a new call.
 */
#include "ui/content/chart/chart_palette.h"

#include <fmt/format.h>

#include <QColor>

#include "ui/kit/theme.h"

namespace velmo::ui::content::chart {

namespace {

std::string hex(const QColor& colour) {
    // Alpha is dropped; two padded digits per channel keep the length fixed, so 5 becomes 05.
    return fmt::format("#{:02x}{:02x}{:02x}", colour.red(), colour.green(), colour.blue());
}

}  // namespace

chart_model::ChartPalette svg_palette() {
    const kit::Theme& theme = kit::Theme::global();
    chart_model::ChartPalette palette;
    palette.background = hex(theme.color("background"));
    palette.foreground = hex(theme.color("foreground"));
    palette.muted = hex(theme.color("muted.foreground"));
    palette.grid = hex(theme.color("border"));
    for (int i = 0; i < 5; ++i)
        palette.series[i] = hex(theme.color(fmt::format("chart.{}", i + 1)));
    return palette;
}

}  // namespace velmo::ui::content::chart
