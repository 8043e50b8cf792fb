/*
 * Turns a diagram model into SVG text in two steps: build_drawing makes a flat list of shapes in
 * document units, and write_svg prints each through the matching `write`. List order is paint
 * order: the background, then the edges, then the cards over them. CardOpen and ClipOpen leave a
 * group element open until a later GroupClose, so the pushes in build_drawing must stay balanced.
 * Model coordinates are multiplied by kUnit, while header, row and padding sizes are already in
 * document units.
 */
#include "ui/er/svg/svg_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <tuple>

namespace velmo::ui::er::svg {

namespace {

constexpr float kUnit = 16;
constexpr const char* kMono = "ui-monospace, 'SF Mono', Menlo, Consolas, monospace";

// Appends without temporaries: the document of a large diagram runs to megabytes.
void add_number(std::string& out, float value) {
    if (std::abs(value) < 0.005f) value = 0;  // no "-0.00"
    // Without the L option this ignores the locale, so the decimal mark is always a point, as SVG
    // requires.
    fmt::format_to(std::back_inserter(out), "{:.2f}", static_cast<double>(value));
}

void add_attribute(std::string& out, std::string_view name, float value) {
    out += ' ';
    out += name;
    out += "=\"";
    add_number(out, value);
    out += '"';
}

// The value is written as it stands, so it must hold no double quote, ampersand or opening angle
// bracket. kMono fits because its font name is in single quotes.
void add_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

void add_point(std::string& out, float x, float y) {
    add_number(out, x);
    out += ' ';
    add_number(out, y);
}

void fill_attributes(std::string& out, const SvgColor& color) {
    add_attribute(out, "fill", color.hex);
    add_attribute(out, "fill-opacity", color.opacity);
}

void stroke_attributes(std::string& out, const Stroke& stroke) {
    add_attribute(out, "stroke", stroke.color.hex);
    add_attribute(out, "stroke-opacity", stroke.color.opacity);
    add_attribute(out, "stroke-width", stroke.width);
}

void box_attributes(std::string& out, const Rect& rect) {
    add_attribute(out, "x", rect.x);
    add_attribute(out, "y", rect.y);
    add_attribute(out, "width", rect.width);
    add_attribute(out, "height", rect.height);
    if (rect.rx) add_attribute(out, "rx", *rect.rx);
}

// All commands are absolute. A move to 1, 2 and a line to 3, 4 print as "M1.00 2.00 L3.00 4.00".
void add_path_data(std::string& out, const edges::Path& path) {
    bool first = true;
    for (const auto& step : path) {
        if (!first) out += ' ';
        first = false;
        const auto& p = step.points;
        switch (step.op) {
            case edges::PathOp::Move:
                out += 'M';
                add_point(out, p[0].x, p[0].y);
                break;
            case edges::PathOp::Line:
                out += 'L';
                add_point(out, p[0].x, p[0].y);
                break;
            case edges::PathOp::Quad:
                out += 'Q';
                add_point(out, p[0].x, p[0].y);
                out += ' ';
                add_point(out, p[1].x, p[1].y);
                break;
            case edges::PathOp::Cubic:
                out += 'C';
                add_point(out, p[0].x, p[0].y);
                out += ' ';
                add_point(out, p[1].x, p[1].y);
                out += ' ';
                add_point(out, p[2].x, p[2].y);
                break;
        }
    }
}

void write(std::string& out, const Rect& rect) {
    out += "<rect";
    box_attributes(out, rect);
    // SVG fills a shape with black when it has no fill attribute, so an unfilled box must say
    // "none".
    if (rect.fill)
        fill_attributes(out, *rect.fill);
    else
        add_attribute(out, "fill", "none");
    if (rect.stroke) stroke_attributes(out, *rect.stroke);
    out += "/>\n";
}

void write(std::string& out, const Line& line) {
    out += "<line";
    add_attribute(out, "x1", line.x1);
    add_attribute(out, "y1", line.y1);
    add_attribute(out, "x2", line.x2);
    add_attribute(out, "y2", line.y2);
    stroke_attributes(out, line.stroke);
    out += "/>\n";
}

void write(std::string& out, const EdgeLine& edge) {
    out += "<path class=\"er-edge\" d=\"";
    add_path_data(out, edge.path);
    out += "\" fill=\"none\"";
    stroke_attributes(out, edge.stroke);
    out += "/>\n";
}

void write(std::string& out, const Text& text) {
    out += "<text";
    add_attribute(out, "x", text.x);
    add_attribute(out, "y", text.y);
    if (text.anchor == Anchor::End) out += " text-anchor=\"end\"";
    // Makes y the middle of the text, which is why build_drawing passes the centre of the header
    // or row.
    out += " dominant-baseline=\"central\"";
    if (text.mono) add_attribute(out, "font-family", kMono);
    add_attribute(out, "font-size", std::to_string(text.font_size));
    if (text.font_weight) add_attribute(out, "font-weight", std::to_string(*text.font_weight));
    fill_attributes(out, text.fill);
    out += '>';
    // Names and types may hold characters with a meaning in XML, such as an ampersand, that would
    // break the document.
    out += xml_escape(text.content);
    out += "</text>\n";
}

void write(std::string& out, const CardOpen& card) {
    out += "<g class=\"er-node\" data-table=\"";
    out += xml_escape(card.table);
    out += "\">\n";
}

void write(std::string& out, const ClipOpen& clip) {
    // The index is the card's place in the model, which keeps the ids distinct; with a repeated id
    // a card could be clipped to another's outline.
    const std::string id = "er-clip-" + std::to_string(clip.index);
    out += "<clipPath id=\"" + id + "\"><rect";
    box_attributes(out, clip.clip);
    out += "/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
}

void write(std::string& out, const GroupClose&) {
    out += "</g>\n";
}

}  // namespace

std::string number(float value) {
    std::string text;
    add_number(text, value);
    return text;
}

std::string path_data(const edges::Path& path) {
    std::string out;
    add_path_data(out, path);
    return out;
}

// Takes the palette by value, so the caller's own keeps its opacity; just the background becomes
// opaque.
ErSvgPalette raster_palette(ErSvgPalette palette) {
    palette.background.opacity = 1;
    return palette;
}

Drawing build_drawing(const diagram::Model& model, const ErSvgPalette& palette) {
    Drawing drawing;
    // Inverted infinite bounds: the first real coordinate replaces them, and if there is none they
    // stay infinite and the drawing keeps its default box.
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (std::size_t i = 0; i < model.nodes.size() && i < model.positions.size(); ++i) {
        const auto& p = model.positions[i];
        if (!std::isnan(p.x)) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x + model.nodes[i].width);
        }
        if (!std::isnan(p.y)) {
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y + model.nodes[i].height);
        }
    }
    if (std::isfinite(min_x) && std::isfinite(min_y)) {
        // A margin of 32 on each side: cards from x 0 to 20 give a drawing that starts at -32 with
        // a width of 320 + 64 = 384.
        drawing.x = kUnit * min_x - 32;
        drawing.y = kUnit * min_y - 32;
        drawing.width = kUnit * (max_x - min_x) + 64;
        drawing.height = kUnit * (max_y - min_y) + 64;
    }
    auto& shapes = drawing.shapes;
    shapes.push_back(Rect{
        drawing.x, drawing.y, drawing.width, drawing.height, std::nullopt, palette.background, {}});

    // Holds the ends that already have a bar, by table, row and side. Several lines into the same
    // anchor thus draw it once; overlaid strokes would look heavier in a translucent colour.
    std::set<std::tuple<std::size_t, std::optional<std::size_t>, bool>> bars;
    for (const auto& edge : model.edges) {
        if (edge.from >= model.positions.size() || edge.to >= model.positions.size()) continue;
        const auto anchors = diagram::edge_anchors(model, edge);
        edges::EdgeShape shape;
        shape.start = {anchors.start.x * kUnit, anchors.start.y * kUnit};
        shape.end = {anchors.end.x * kUnit, anchors.end.y * kUnit};
        shape.start_side = anchors.start_side;
        shape.end_side = anchors.end_side;
        for (const auto& p : edge.points) shape.points.push_back({p.x * kUnit, p.y * kUnit});
        shape.self_loop = edge.from == edge.to;
        // A self-loop counts as ending on the right, whatever side its anchors report.
        const float end_side = shape.self_loop ? 1.0f : shape.end_side;
        shape.draw_bar = bars.insert({edge.to, edge.to_row, end_side > 0}).second;
        shapes.push_back(EdgeLine{edges::edge_path(shape, 1), Stroke{palette.edge, 1.25f}});
    }

    for (std::size_t i = 0; i < model.nodes.size() && i < model.positions.size(); ++i) {
        const auto& node = model.nodes[i];
        const float x = kUnit * model.positions[i].x, y = kUnit * model.positions[i].y;
        const float w = kUnit * node.width, h = kUnit * node.height;
        const std::string title = node.schema ? *node.schema + "." + node.name : node.name;
        // A node with a schema stays muted even if it has a colour index. The remainder keeps the
        // index within the five accents: 7 picks accents[2].
        const SvgColor accent = node.color_index && !node.schema
                                    ? palette.accents[*node.color_index % 5]
                                    : palette.muted;
        shapes.push_back(CardOpen{title});
        // The clip rounds the square corners of the background, header tint and accent strip that
        // follow.
        shapes.push_back(ClipOpen{i, Rect{x, y, w, h, 8.0f, std::nullopt, {}}});
        shapes.push_back(Rect{x, y, w, h, std::nullopt, palette.card, {}});
        shapes.push_back(Rect{x, y, w, 32, std::nullopt, SvgColor{accent.hex, 0.14f}, {}});
        shapes.push_back(Rect{x, y, w, 3, std::nullopt, accent, {}});
        if (!node.columns.empty())
            shapes.push_back(Line{x, y + 32, x + w, y + 32, Stroke{palette.border, 1}});
        // Closes the clip, not the card. The border comes after it because a stroke is centred on
        // the edge, and the clip would cut off its outer half.
        shapes.push_back(GroupClose{});
        shapes.push_back(Rect{x, y, w, h, 8.0f, std::nullopt, Stroke{palette.border, 1}});
        shapes.push_back(Text{x + 12, y + 16, title, Anchor::Start, false, 14, 600, palette.text});
        if (node.row_count)
            shapes.push_back(Text{x + w - 12, y + 16, diagram::row_count_label(*node.row_count),
                                  Anchor::End, false, 12, std::nullopt, palette.muted});
        for (std::size_t j = 0; j < node.columns.size(); ++j) {
            const auto& column = node.columns[j];
            // Rows are 24 tall below a header of 32, and text sits on their centres: y + 44 for
            // the first, y + 68 for the second.
            const float row_y = y + 32 + 24 * (static_cast<float>(j) + 0.5f);
            shapes.push_back(Text{x + 12, row_y, column.name, Anchor::Start, false, 13,
                                  column.is_primary_key ? 600 : 400, palette.text});
            shapes.push_back(Text{x + w - 12, row_y, column.type_text, Anchor::End, true, 12,
                                  std::nullopt, palette.muted});
        }
        // Pairs with this card's CardOpen.
        shapes.push_back(GroupClose{});
    }
    return drawing;
}

std::string write_svg(const Drawing& drawing) {
    std::string out;
    out.reserve(256 + drawing.shapes.size() * 160);
    // The same size goes into viewBox and into width and height, so one document unit is one pixel
    // by default.
    const std::string w = number(drawing.width), h = number(drawing.height);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + number(drawing.x) + " " +
           number(drawing.y) + " " + w + " " + h + "\" width=\"" + w + "\" height=\"" + h +
           "\" font-family=\"-apple-system, 'SF Pro Text', 'Segoe UI', sans-serif\">\n";
    // The overload is picked by the shape's type, so a new alternative in the variant needs its
    // own `write` to compile.
    for (const auto& shape : drawing.shapes)
        std::visit([&](const auto& s) { write(out, s); }, shape);
    out += "</svg>\n";
    return out;
}

std::string write_svg(const diagram::Model& model, const ErSvgPalette& palette) {
    return write_svg(build_drawing(model, palette));
}

}  // namespace velmo::ui::er::svg
