/*
 * Builds an edge as move, line and curve steps, then cuts such a path down to what a given box can
 * show. An edge leaves its card on a short straight stub, curves through the layout's bends and
 * ends on a stub at the target, with the markers drawn over the stubs. Fixed lengths are
 * multiplied by the scale s, while the points are used as given, so both must be in the same
 * units.
 */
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
    // Half the horizontal distance, but at least 30 * s, so that cards close together or in
    // reverse order still get a visible bend: a distance of 100 gives 50, and 20 at scale 1 gives
    // 30.
    const float reach = std::max(std::abs(to.x - from.x) / 2, 30 * s);
    path.push_back(
        {PathOp::Cubic,
         {Point{from.x + leave * reach, from.y}, Point{to.x - enter * reach, to.y}, to}});
}

void markers(Path& path, Point start, float start_side, Point end, float end_side, bool bar,
             float s) {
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
        // Ends on the same or nearly the same height are spread apart so the loop stays open: both
        // at 50 with scale 1 become 45 and 55.
        if (std::abs(y2 - y1) < 8 * s) {
            y1 -= 5 * s;
            y2 += 5 * s;
        }
        const float x = edge.start.x + 26 * s, r = 6 * s;
        // The corners turn up instead of down when the end lies above the start.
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
    // The direction in which bends are passed: from start to end, unless the first pair of points
    // shows a horizontal direction of its own.
    float travel = edge.end.x - edge.start.x < 0 ? -1.0f : 1.0f;
    if (points.size() >= 2 && points[1].x != points[0].x)
        travel = points[1].x - points[0].x < 0 ? -1.0f : 1.0f;
    Point at = stub;
    float direction = edge.start_side;
    // Points are read in pairs, a curve to the entry and a straight line to the exit. An odd last
    // point serves as both. Without points the loop is skipped and one curve joins the two stubs.
    for (std::size_t i = 0; i < points.size(); i += 2) {
        const Point entry = points[i];
        const Point exit = i + 1 < points.size() ? points[i + 1] : entry;
        curve(path, at, direction, entry, travel, s);
        line(path, exit);
        at = exit;
        direction = travel;
    }
    const Point target_stub{edge.end.x + 14 * s * edge.end_side, edge.end.y};
    // The side points away from the card, so the curve arrives against it: an end on the left side
    // (-1) is entered moving right (+1).
    curve(path, at, direction, target_stub, -edge.end_side, s);
    line(path, edge.end);
    markers(path, edge.start, edge.start_side, edge.end, edge.end_side, edge.draw_bar, s);
    return path;
}

namespace {

struct Box {
    float min_x, min_y, max_x, max_y;
};

Point middle(Point a, Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The start, the control points and the end of a step from `at`.
struct Hull {
    std::array<Point, 4> points{};
    std::size_t count = 0;  // 2 for a line, 3 for a quad, 4 for a cubic
};

// A curve stays within the bounds of its control points, so a miss here is certain, while a hit
// may still be a curve that passes the box by. Touching the border counts as reaching.
bool reaches(const Hull& hull, const Box& box, float& extent) {
    float x0 = hull.points[0].x, x1 = x0, y0 = hull.points[0].y, y1 = y0;
    for (std::size_t i = 1; i < hull.count; ++i) {
        x0 = std::min(x0, hull.points[i].x);
        x1 = std::max(x1, hull.points[i].x);
        y0 = std::min(y0, hull.points[i].y);
        y1 = std::max(y1, hull.points[i].y);
    }
    extent = std::max(x1 - x0, y1 - y0);
    return x1 >= box.min_x && x0 <= box.max_x && y1 >= box.min_y && y0 <= box.max_y;
}

void keep(Path& out, const Hull& hull, bool& joined) {
    // A move is written only where the previous piece was dropped or a new stroke begins, so
    // neighbouring pieces stay one continuous stroke.
    if (!joined) move(out, hull.points[0]);
    PathStep step{hull.count == 4   ? PathOp::Cubic
                  : hull.count == 3 ? PathOp::Quad
                                    : PathOp::Line,
                  {}};
    for (std::size_t i = 1; i < hull.count; ++i) step.points[i - 1] = hull.points[i];
    out.push_back(step);
    joined = true;
}

// A curve larger than the box is cut in halves (de Casteljau: the halves draw the same curve) and
// only the halves that can reach the box are kept; a line is kept whole.
void keep_seen(Path& out, const Hull& hull, const Box& box, float size, int depth, bool& joined) {
    float extent = 0;
    if (!reaches(hull, box, extent)) {
        joined = false;
        return;
    }
    // Cutting stops once a piece is no larger than the box; the depth limit bounds the recursion
    // for extreme coordinates.
    if (hull.count == 2 || extent <= size || depth >= 24) {
        keep(out, hull, joined);
        return;
    }
    Hull first, second;
    first.count = second.count = hull.count;
    std::array<Point, 4> level = hull.points;
    const std::size_t n = hull.count;
    first.points[0] = level[0];
    second.points[n - 1] = level[n - 1];
    // After each round the first midpoint belongs to the first half and the last one to the
    // second. A quad with heights 0, 20, 0 gives 10, 10 and then 10, so the halves are 0, 10, 10
    // and 10, 10, 0.
    for (std::size_t round = 1; round < n; ++round) {
        for (std::size_t i = 0; i + round < n; ++i) level[i] = middle(level[i], level[i + 1]);
        first.points[round] = level[0];
        second.points[n - 1 - round] = level[n - 1 - round];
    }
    // The first half must go first: joined tells the second whether the path already ends at the
    // cut.
    keep_seen(out, first, box, size, depth + 1, joined);
    keep_seen(out, second, box, size, depth + 1, joined);
}

}  // namespace

Path visible_steps(const Path& path, float min_x, float min_y, float max_x, float max_y) {
    Path out;
    out.reserve(path.size());
    const Box box{min_x, min_y, max_x, max_y};
    // At least 1, so that an empty box doesn't drive every curve that reaches it to the depth
    // limit.
    const float size = std::max({max_x - min_x, max_y - min_y, 1.0f});
    Point at{};
    bool joined = false;  // the last kept step ends where the next one starts
    for (const auto& step : path) {
        if (step.op == PathOp::Move) {
            // The move itself isn't copied; keep writes one when a piece after it is kept, so
            // strokes outside the box leave nothing behind.
            at = step.points[0];
            joined = false;
            continue;
        }
        Hull hull;
        hull.count = step.op == PathOp::Cubic ? 4 : step.op == PathOp::Quad ? 3 : 2;
        hull.points[0] = at;
        for (std::size_t i = 1; i < hull.count; ++i) hull.points[i] = step.points[i - 1];
        keep_seen(out, hull, box, size, 0, joined);
        // The position advances even when the step was dropped, because the next step starts
        // there.
        at = hull.points[hull.count - 1];
    }
    return out;
}

float edge_scale(float zoom) {
    return std::clamp(zoom, 0.5f, 1.5f);
}

float edge_width(float zoom, bool highlighted) {
    // At zoom 1 the width is 1.25; at 0.5 the computed 0.625 is raised to 1, and from 1.5 on 1.875
    // is cut to 1.75. A highlighted edge is therefore wider at any zoom.
    return highlighted ? 2.0f : std::clamp(1.25f * edge_scale(zoom), 1.0f, 1.75f);
}

}  // namespace velmo::ui::er::edges
