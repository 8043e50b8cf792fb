/*
 * Works out one line as plain steps and strokes them with Qt. relation_line_paths feeds two
 * Builders, one for the line and one for its markers; draw_relation_line turns each list into a
 * QPainterPath and paints both with one pen. Anchors and route points are only shifted by the
 * origin, so they must already be scaled to the zoom, while stubs, handles and markers are
 * multiplied by the clamped zoom here.
 */
#include "ui/er/lines/relation_line.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <optional>

namespace velmo::ui::er::lines {

namespace {

constexpr float kStub = 14;
constexpr float kHandle = 30;
constexpr float kProng = 6;
constexpr float kBar = 7;
constexpr float kLoopWidth = 26;
constexpr float kLoopRadius = 6;
constexpr float kLoopSpread = 5;
constexpr float kLoopMinGap = 8;

float sign(float v) {
    return std::signbit(v) ? -1.0F : 1.0F;
}

// Steps of one path; a segment to where the path already stands is left out.
class Builder {
  public:
    explicit Builder(std::vector<PathStep>& steps) : steps_(steps) {}
    void move(Point to) {
        steps_.push_back({StepKind::Move, {}, {}, to});
        at_ = to;
    }
    void line(Point to) { add({StepKind::Line, {}, {}, to}); }
    void quad(Point c, Point to) { add({StepKind::Quad, c, {}, to}); }
    void cubic(Point c1, Point c2, Point to) { add({StepKind::Cubic, c1, c2, to}); }
    Point at() const { return at_; }

  private:
    void add(PathStep step) {
        // This lets a caller name a point twice, as when an odd last bend is its own partner. A
        // curve back to the current point is dropped as well.
        if (step.to == at_) return;
        steps_.push_back(step);
        at_ = step.to;
    }
    std::vector<PathStep>& steps_;
    Point at_;
};

Point plus(Point p, Point o) {
    return {p.x + o.x, p.y + o.y};
}

// The fork opens towards the card: at scale 1 its tip is 11.2 outside the edge, and its prongs
// meet the edge 6 above and below the anchor.
void fork_and_bar(Builder& path, Point s, float s1, std::optional<Point> bar, float s2, float z) {
    const Point fork{s.x + 0.8F * kStub * z * s1, s.y};
    path.move(fork);
    path.line({s.x, s.y - kProng * z});
    path.move(fork);
    path.line({s.x, s.y + kProng * z});
    if (bar) {
        const float x = bar->x + kBar * z * s2;
        path.move({x, bar->y - kProng * z});
        path.line({x, bar->y + kProng * z});
    }
}

}  // namespace

LinePaths relation_line_paths(const RelationLine& line, Point origin, float zoom) {
    const float z = std::clamp(zoom, 0.5F, 1.5F);
    LinePaths out;
    out.width = line.highlighted ? 2.0F : std::clamp(1.25F * z, 1.0F, 1.75F);
    Point s = plus(line.start, origin);
    Point e = plus(line.end, origin);
    const float s1 = line.start_side;
    const float s2 = line.end_side;
    Builder path(out.line);
    Builder markers(out.markers);

    if (line.self_reference) {
        // Ends closer than this would leave the loop almost flat. `s` and `e` are copies, and the
        // markers drawn from them follow the shift.
        if (std::fabs(e.y - s.y) < kLoopMinGap * z) {
            s.y -= kLoopSpread * z;
            e.y += kLoopSpread * z;
        }
        const float x = s.x + kLoopWidth * z;
        const float r = kLoopRadius * z;
        const float v = e.y > s.y ? r : -r;
        path.move(s);
        path.line({x - r, s.y});
        path.quad({x, s.y}, {x, s.y + v});
        path.line({x, e.y - v});
        path.quad({x, e.y}, {x - r, e.y});
        path.line({s.x, e.y});
        fork_and_bar(markers, s, 1,
                     line.end_bar ? std::optional<Point>(Point{s.x, e.y}) : std::nullopt, 1, z);
        return out;
    }

    path.move(s);
    path.line({s.x + kStub * z * s1, s.y});
    const Point t{e.x + kStub * z * s2, e.y};
    std::vector<Point> route;
    route.reserve(line.route.size());
    for (const Point p : line.route) route.push_back(plus(p, origin));
    // One direction serves all the bends, taken from the first flat piece, or from the anchors
    // when there is none.
    const float d = route.size() >= 2 && route[0].x != route[1].x ? sign(route[1].x - route[0].x)
                                                                  : sign(e.x - s.x);
    const float h0 = kHandle * z;
    float k = s1;
    // Bends come in pairs: a curve to the first, then a flat piece to the second. An odd last bend
    // adds no flat piece.
    for (std::size_t i = 0; i < route.size(); i += 2) {
        const Point p = route[i];
        const Point q = i + 1 < route.size() ? route[i + 1] : p;
        const Point c = path.at();
        // Half the horizontal distance, but at least 30 at scale 1: points 100 apart get 50, while
        // points 20 apart still get 30 and keep a smooth curve.
        const float h = std::max(std::fabs(p.x - c.x) * 0.5F, h0);
        path.cubic({c.x + k * h, c.y}, {p.x - d * h, p.y}, p);
        path.line(q);
        k = d;
    }
    const Point c = path.at();
    const float h = std::max(std::fabs(t.x - c.x) * 0.5F, h0);
    // The second control point lies outside the card on the end side, so the curve runs level into
    // the last stub.
    path.cubic({c.x + k * h, c.y}, {t.x + s2 * h, t.y}, t);
    path.line(e);
    fork_and_bar(markers, s, s1, line.end_bar ? std::optional<Point>(e) : std::nullopt, s2, z);
    return out;
}

namespace {

QPainterPath painter_path(const std::vector<PathStep>& steps) {
    QPainterPath path;
    for (const auto& step : steps) {
        switch (step.kind) {
            case StepKind::Move:
                path.moveTo(step.to.x, step.to.y);
                break;
            case StepKind::Line:
                path.lineTo(step.to.x, step.to.y);
                break;
            case StepKind::Quad:
                path.quadTo(step.c1.x, step.c1.y, step.to.x, step.to.y);
                break;
            case StepKind::Cubic:
                path.cubicTo(step.c1.x, step.c1.y, step.c2.x, step.c2.y, step.to.x, step.to.y);
                break;
        }
    }
    return path;
}

}  // namespace

void draw_relation_line(QPainter& painter, const RelationLine& line, Point origin, float zoom) {
    const LinePaths paths = relation_line_paths(line, origin, zoom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A painter's brush fills open paths too, so an inherited one would colour the area under the
    // curves.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(line.colour, paths.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (paths.line.size() > 1) painter.drawPath(painter_path(paths.line));
    if (!paths.markers.empty()) painter.drawPath(painter_path(paths.markers));
    painter.restore();
}

}  // namespace velmo::ui::er::lines
