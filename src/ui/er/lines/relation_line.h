#pragma once

// One foreign-key line of the ER canvas: stubs out of the card sides, curves through the layout's
// route points, a loop for a table that references itself, a fork at the source and an optional
// bar at the target. The route is worked out as plain path steps (tested without a window), then
// painted with one stroke per path.

#include <QColor>
#include <cstdint>
#include <vector>

class QPainter;

namespace velmo::ui::er::lines {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct RelationLine {
    std::vector<Point> route;  // bend points, before the canvas origin is added
    Point start;               // anchor on the source card's side
    Point end;                 // anchor on the target card's side
    QColor colour;
    float start_side = 1;  // +1 right side, -1 left side
    float end_side = -1;
    bool self_reference = false;
    bool end_bar = false;
    bool highlighted = false;
};

enum class StepKind : std::uint8_t { Move, Line, Quad, Cubic };

// Move and Line use `to`; Quad adds `c1`; Cubic adds `c1` and `c2`.
struct PathStep {
    StepKind kind = StepKind::Move;
    Point c1;
    Point c2;
    Point to;
    friend bool operator==(const PathStep&, const PathStep&) = default;
};

struct LinePaths {
    float width = 1;
    std::vector<PathStep> line;
    std::vector<PathStep> markers;
};

// The zoom is held to 0.5-1.5; `origin` is added to every point.
LinePaths relation_line_paths(const RelationLine& line, Point origin, float zoom);

// Paints the line and then its markers in the line's colour.
void draw_relation_line(QPainter& painter, const RelationLine& line, Point origin, float zoom);

}  // namespace velmo::ui::er::lines
