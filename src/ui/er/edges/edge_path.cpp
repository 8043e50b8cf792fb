#include "ui/er/edges/edge_path.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::er::edges {

namespace {

void move(Path& path, Point p) {
    path.push_back({PathOp::Move, {p, {}, {}}});
}
void line(Path& path, Point p) {
    path.push_back({PathOp::Line, {p, {}, {}}});
}

// From `from`, leaving in direction `leave`, to `to`, entered in direction `enter`: both tangents
// horizontal.
void curve(Path& path, Point from, float leave, Point to, float enter, float s) {
    const float reach = std::max(std::abs(to.x - from.x) / 2, 30 * s);
    path.push_back({PathOp::Cubic, {Point{from.x + leave * reach, from.y}, Point{to.x - enter * reach, to.y}, to}});
}

void markers(Path& path, Point start, float start_side, Point end, float end_side, bool bar, float s) {
    const Point tip{start.x + 11.2f * s * start_side, start.y};
    for (const float k : {-6.0f, 6.0f}) {
        move(path, tip);
        line(path, {start.x, start.y + k * s});
    }
    if (!bar) return;
    const float x = end.x + 7 * s * end_side;
    move(path, {x, end.y - 6 * s});
    line(path, {x, end.y + 6 * s});
}

}  // namespace

Path edge_path(const EdgeShape& edge, float s) {
    Path path;
    if (edge.self_loop) {
        float y1 = edge.start.y, y2 = edge.end.y;
        if (std::abs(y2 - y1) < 8 * s) {
            y1 -= 5 * s;
            y2 += 5 * s;
        }
        const float x = edge.start.x + 26 * s, r = 6 * s;
        const float turn = y2 > y1 ? r : -r;
        move(path, {edge.start.x, y1});
        line(path, {x - r, y1});
        path.push_back({PathOp::Quad, {Point{x, y1}, Point{x, y1 + turn}, {}}});
        line(path, {x, y2 - turn});
        path.push_back({PathOp::Quad, {Point{x, y2}, Point{x - r, y2}, {}}});
        line(path, {edge.start.x, y2});
        markers(path, {edge.start.x, y1}, 1, {edge.start.x, y2}, 1, edge.draw_bar, s);
        return path;
    }
    const Point stub{edge.start.x + 14 * s * edge.start_side, edge.start.y};
    move(path, edge.start);
    line(path, stub);
    const auto& points = edge.points;
    float travel = edge.end.x - edge.start.x < 0 ? -1.0f : 1.0f;
    if (points.size() >= 2 && points[1].x != points[0].x) travel = points[1].x - points[0].x < 0 ? -1.0f : 1.0f;
    Point at = stub;
    float direction = edge.start_side;
    for (std::size_t i = 0; i < points.size(); i += 2) {
        const Point entry = points[i];
        const Point exit = i + 1 < points.size() ? points[i + 1] : entry;
        curve(path, at, direction, entry, travel, s);
        line(path, exit);
        at = exit;
        direction = travel;
    }
    const Point target_stub{edge.end.x + 14 * s * edge.end_side, edge.end.y};
    curve(path, at, direction, target_stub, -edge.end_side, s);
    line(path, edge.end);
    markers(path, edge.start, edge.start_side, edge.end, edge.end_side, edge.draw_bar, s);
    return path;
}

Path visible_steps(const Path& path, float min_x, float min_y, float max_x, float max_y) {
    Path out;
    out.reserve(path.size());
    Point at{};
    bool joined = false;  // the last kept step ends where the next one starts
    for (const auto& step : path) {
        if (step.op == PathOp::Move) {
            at = step.points[0];
            joined = false;
            continue;
        }
        const std::size_t count = step.op == PathOp::Cubic ? 3 : step.op == PathOp::Quad ? 2 : 1;
        // A curve lies within the hull of its start and control points.
        float x0 = at.x, x1 = at.x, y0 = at.y, y1 = at.y;
        for (std::size_t i = 0; i < count; ++i) {
            x0 = std::min(x0, step.points[i].x);
            x1 = std::max(x1, step.points[i].x);
            y0 = std::min(y0, step.points[i].y);
            y1 = std::max(y1, step.points[i].y);
        }
        const bool seen = x1 >= min_x && x0 <= max_x && y1 >= min_y && y0 <= max_y;
        if (seen) {
            if (!joined) move(out, at);
            out.push_back(step);
        }
        joined = seen;
        at = step.points[count - 1];
    }
    return out;
}

float edge_scale(float zoom) {
    return std::clamp(zoom, 0.5f, 1.5f);
}

float edge_width(float zoom, bool highlighted) {
    return highlighted ? 2.0f : std::clamp(1.25f * edge_scale(zoom), 1.0f, 1.75f);
}

}  // namespace velmo::ui::er::edges
