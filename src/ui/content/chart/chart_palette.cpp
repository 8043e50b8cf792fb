#include "ui/content/chart/chart_palette.h"

#include <fmt/format.h>

#include <QColor>

#include "ui/kit/theme.h"

namespace velmo::ui::content::chart {

namespace {

std::string hex(const QColor& colour) {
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
    // Themes that name fewer than five chart colours take the rest from these.
    static constexpr const char* kFallback[] = {"#007aff", "#10b981", "#f97316", "#a855f7",
                                                "#ef4444"};
    for (int i = 0; i < 5; ++i) {
        const std::string key = fmt::format("chart.{}", i + 1);
        const QColor colour = theme.color_text(key) ? theme.color(key) : QColor();
        palette.series[i] = colour.isValid() ? hex(colour) : kFallback[i];
    }
    return palette;
}

}  // namespace velmo::ui::content::chart
