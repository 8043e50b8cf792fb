#pragma once

// The ER diagram as a self-contained SVG document in the theme's colours: one background, one
// path per foreign key under the cards, one group per card. The document is first built as a
// `Drawing` (typed shapes in SVG pixels, 16 per diagram unit) that the PNG and clipboard painter
// draws too, so all three exports show the same picture. Pure; nothing here knows of Qt.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/content/chart_model/svg_chart.h"
#include "ui/er/diagram/er_model.h"
#include "ui/er/edges/edge_path.h"

namespace velmo::ui::er::svg {

struct SvgColor {
    std::string hex;  // "#rrggbb"
    float opacity = 1;
    bool operator==(const SvgColor&) const = default;
};

struct ErSvgPalette {
    SvgColor background;
    SvgColor card;
    SvgColor border;
    SvgColor text;
    SvgColor muted;
    SvgColor edge;
    std::array<SvgColor, 5> accents;
};

// The palette with an opaque background, for pictures that have nothing behind them.
ErSvgPalette raster_palette(ErSvgPalette palette);

struct Stroke {
    SvgColor color;
    float width = 1;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    std::optional<float> rx;
    std::optional<SvgColor> fill;  // none: "none"
    std::optional<Stroke> stroke;
};
struct Line {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Stroke stroke;
};
struct EdgeLine {
    edges::Path path;
    Stroke stroke;
};
enum class Anchor : std::uint8_t { Start, End };
struct Text {
    float x = 0, y = 0;   // y is the vertical centre of the line
    std::string content;  // as shown; the writer escapes it
    Anchor anchor = Anchor::Start;
    bool mono = false;
    int font_size = 12;
    std::optional<int> font_weight;
    SvgColor fill;
};
// A card's group, named by its table.
struct CardOpen {
    std::string table;
};
// Clips what follows to a rounded rectangle until the next GroupClose.
struct ClipOpen {
    std::size_t index = 0;
    Rect clip;
};
struct GroupClose {};

using Shape = std::variant<Rect, Line, EdgeLine, Text, CardOpen, ClipOpen, GroupClose>;

struct Drawing {
    float x = 0, y = 0, width = 64, height = 64;  // the view box
    std::vector<Shape> shapes;
};

Drawing build_drawing(const diagram::Model& model, const ErSvgPalette& palette);
std::string write_svg(const Drawing& drawing);
std::string write_svg(const diagram::Model& model, const ErSvgPalette& palette);

// Two decimals, negative zero written "0.00".
std::string number(float value);
// The chart export's escaping: quotes, ampersands, apostrophes and angle brackets as entities,
// what XML cannot hold as U+FFFD.
using content::chart_model::xml_escape;
std::string path_data(const edges::Path& path);

}  // namespace velmo::ui::er::svg
