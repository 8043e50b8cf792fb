#pragma once

// The shape of one foreign-key line: a stub out of each card, smooth horizontal curves through the
// layout's bend points, a bracket for a table that points at itself, a crow's foot at the
// referencing end and a bar at the referenced one. Lengths scale with `s` (1 in the SVG file, the
// clamped zoom on the canvas). Pure; the canvas strokes it with Qt, the SVG writer prints it.

#include <array>
#include <cstdint>
#include <vector>

#include "ui/er/layout/er_layout.h"

namespace velmo::ui::er::edges {

using layout::Point;

enum class PathOp : std::uint8_t { Move, Line, Quad, Cubic };

// Move and Line use points[0]; Quad points[0] (control) and [1]; Cubic all three.
struct PathStep {
    PathOp op = PathOp::Move;
    std::array<Point, 3> points{};
    bool operator==(const PathStep&) const = default;
};
using Path = std::vector<PathStep>;

struct EdgeShape {
    Point start;
    Point end;
    float start_side = 1;  // +1 leaves the card's right side, -1 its left
    float end_side = 1;
    std::vector<Point> points;  // bend points, in the same space as the anchors
    bool self_loop = false;
    bool draw_bar = true;
};

// The line and its markers as one path.
Path edge_path(const EdgeShape& edge, float s);

// The steps of `path` that can reach the rectangle from (min_x, min_y) to (max_x, max_y); a kept
// step whose predecessor was dropped starts with a move to where it begins. Lines are kept whole;
// a curve larger than the rectangle is cut in halves that draw the same curve, and only those that
// can reach it are kept. A long line crossing a small view is then stroked only where it is seen.
Path visible_steps(const Path& path, float min_x, float min_y, float max_x, float max_y);

// The canvas's length scale: the zoom held to 0.5-1.5, so lines stay legible when zoomed out and
// thin when zoomed in.
float edge_scale(float zoom);
// The stroke width at a zoom: 2 for a highlighted line, else 1.25 of the scale held to 1-1.75.
float edge_width(float zoom, bool highlighted);

}  // namespace velmo::ui::er::edges
