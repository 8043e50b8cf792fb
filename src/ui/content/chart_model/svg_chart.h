#pragma once

// The chart as a standalone SVG document, written as text: the picture on screen and the exported
// file, each in its own layout.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/content/chart_model/axis_scale.h"
#include "ui/content/chart_model/points.h"

namespace velmo::ui::content::chart_model {

struct ChartTexts {
    std::string title;
    std::vector<std::string> series_names;
    UnitList units;
    std::string metric_value;
    std::string metric_caption;
};

// "#rrggbb" texts.
struct ChartPalette {
    std::string background;
    std::string foreground;
    std::string muted;
    std::string grid;
    std::array<std::string, 5> series;
};

inline constexpr float kExportWidth = 960;
inline constexpr float kExportHeight = 540;
// The document's caption and series legend sit above this line, the plot below it.
inline constexpr float kHeadingBand = 64;

// Where the marks sit. The screen's bars stand in padded bands, its thinned labels start at the
// k-th and its ring is centred above a legend of names; an exported file's bars are centred in
// equal slots, its labels start at the first and its ring stands left of a legend with shares.
enum class ChartLayout : std::uint8_t { Export, Screen };

// What the screen layout sizes and sets its legend and metric in: the window's root text size
// and the theme's monospace family (empty: a list of common ones).
struct ScreenFonts {
    double rem = 16;
    std::string mono;
};

std::string render_svg(const ChartChoice& chart, std::span<const ChartItem> points,
                       const ChartTexts& texts, const ChartPalette& palette, float width,
                       float height, ChartLayout layout = ChartLayout::Export,
                       const ScreenFonts& fonts = {});

// Markup characters as entities; invalid UTF-8 and characters XML cannot hold as U+FFFD.
std::string xml_escape(std::string_view text);
std::string svg_point(float x, float y);
// The bottom, top and tick count of the value axis over the first `series` values of each point.
AxisScale nice_axis(std::span<const ChartItem> points, std::size_t series);
std::string ring_slice_path(float cx, float cy, float outer, float inner, float start, float sweep);
std::vector<std::string> line_path(std::span<const std::pair<float, float>> positions);
// The category labels' text size.
inline constexpr int kLabelFontSize = 12;
// At most the width `text` takes at `font_size` in the sans-serif faces the chart is drawn in.
double label_width(std::string_view text, double font_size);
// The label interval: every k-th label is written when there are many long labels, or when
// labels `step` apart would run into each other; at most the number of points.
std::size_t label_interval(std::span<const ChartItem> points, double step);
std::size_t character_count(std::string_view text);

}  // namespace velmo::ui::content::chart_model
