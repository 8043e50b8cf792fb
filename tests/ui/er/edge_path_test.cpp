// The foreign-key line as the canvas strokes it: stubs, curves through the bend points, the loop of
// a table that references itself and the crow's-foot markers, at the canvas's held zoom.

#include "ui/er/edges/edge_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmo::ui::er::edges {
namespace {

constexpr float kEps = 1e-4F;

void expect_point(Point got, Point want, const char* what) {
    EXPECT_NEAR(got.x, want.x, kEps) << what;
    EXPECT_NEAR(got.y, want.y, kEps) << what;
}

// The last point a step reaches.
Point end_of(const PathStep& step) {
    switch (step.op) {
        case PathOp::Quad:
            return step.points[1];
        case PathOp::Cubic:
            return step.points[2];
        default:
            return step.points[0];
    }
}

EdgeShape straight(Point start, Point end) {
    EdgeShape edge;
    edge.start = start;
    edge.end = end;
    edge.start_side = 1;
    edge.end_side = -1;
    edge.draw_bar = false;
    return edge;
}

TEST(EdgePath, WidthStubAndProngsFollowTheHeldZoom) {
    struct Case {
        float zoom;
        float width;
        float stub;   // 14 of the scale
        float prong;  // 6 of the scale
    };
    const Case cases[] = {
        {0.25F, 1.0F, 7.0F, 3.0F},  // held at 0.5
        {0.5F, 1.0F, 7.0F, 3.0F},   {0.75F, 1.0F, 10.5F, 4.5F}, {1.0F, 1.25F, 14.0F, 6.0F},
        {1.5F, 1.75F, 21.0F, 9.0F}, {3.0F, 1.75F, 21.0F, 9.0F},  // held at 1.5
    };
    for (const auto& c : cases) {
        EdgeShape edge = straight({110, 70}, {310, 100});
        edge.draw_bar = true;
        EXPECT_NEAR(edge_width(c.zoom, false), c.width, kEps) << c.zoom;
        EXPECT_NEAR(edge_width(c.zoom, true), 2.0F, kEps) << c.zoom;
        const Path path = edge_path(edge, edge_scale(c.zoom));
        ASSERT_EQ(path.size(), 4u + 6u) << c.zoom;  // move, stub, curve, in; two prongs and a bar
        EXPECT_EQ(path[0].op, PathOp::Move);
        expect_point(path[0].points[0], {110, 70}, "start");
        EXPECT_EQ(path[1].op, PathOp::Line);
        expect_point(path[1].points[0], {110 + c.stub, 70}, "stub");
        // The fork from 0.8 of the stub to the card edge, prongs above and below the anchor.
        expect_point(path[4].points[0], {110 + 0.8F * c.stub, 70}, "fork");
        expect_point(path[5].points[0], {110, 70 - c.prong}, "upper prong");
        expect_point(path[7].points[0], {110, 70 + c.prong}, "lower prong");
        // The bar across the end stub, half a stub from the target's left side.
        expect_point(path[8].points[0], {310 - c.stub / 2, 100 - c.prong}, "bar top");
        expect_point(path[9].points[0], {310 - c.stub / 2, 100 + c.prong}, "bar bottom");
    }
}

TEST(EdgePath, WithoutBendPointsOneCurveEntersTheTargetsSide) {
    const Path path = edge_path(straight({0, 0}, {200, 40}), 1);
    ASSERT_EQ(path.size(), 4u + 4u);  // no bar: only the two prongs
    const PathStep& curve = path[2];
    EXPECT_EQ(curve.op, PathOp::Cubic);
    // From the stub end (14, 0) to the end stub (186, 40): reach max(172 / 2, 30) = 86.
    expect_point(curve.points[0], {14 + 86, 0}, "leaves rightwards");
    expect_point(curve.points[1], {186 - 86, 40}, "arrives from the left");
    expect_point(curve.points[2], {186, 40}, "end stub");
    EXPECT_EQ(path[3].op, PathOp::Line);
    expect_point(path[3].points[0], {200, 40}, "into the card");
}

TEST(EdgePath, BendPointsSetTheDirectionOfEveryCurve) {
    EdgeShape edge = straight({300, 0}, {0, 100});
    edge.start_side = -1;
    edge.end_side = 1;
    edge.points = {{200, 10}, {100, 10}, {50, 60}};
    const Path path = edge_path(edge, 1);
    // Move, stub, curve to p0, line to p1, curve to p2, line (to itself), curve to the end stub,
    // in.
    ASSERT_EQ(path.size(), 8u + 4u);
    const PathStep& first = path[2];
    EXPECT_EQ(first.op, PathOp::Cubic);
    // From (286, 0) leaving left, reach max(86 / 2, 30) = 43, arriving while moving left.
    expect_point(first.points[0], {286 - 43, 0}, "first handle");
    expect_point(first.points[1], {200 + 43, 10}, "arrives leftwards");
    expect_point(path[3].points[0], {100, 10}, "straight between the pair");
    const PathStep& second = path[4];
    EXPECT_EQ(second.op, PathOp::Cubic);
    expect_point(second.points[0], {100 - 30, 10}, "goes on leftwards, least reach");
    expect_point(second.points[1], {50 + 30, 60}, "arrives leftwards");
    const PathStep& last = path[6];
    expect_point(last.points[2], {14, 100}, "end stub on the right side");
    expect_point(last.points[1], {14 + 30, 100}, "enters from the right");
}

TEST(EdgePath, ASelfReferenceOnOneRowGetsASpreadLoop) {
    // Both anchors on one row: a loop 10 tall and 26 wide with corners of 6, all scaled.
    for (const float s : {0.5F, 1.0F, 1.5F}) {
        EdgeShape edge = straight({100, 50}, {100, 50});
        edge.self_loop = true;
        edge.draw_bar = true;
        const Path path = edge_path(edge, s);
        ASSERT_EQ(path.size(), 6u + 6u);
        const float top = 50 - 5 * s, bottom = 50 + 5 * s, x = 100 + 26 * s, r = 6 * s;
        expect_point(path[0].points[0], {100, top}, "moved up");
        expect_point(path[1].points[0], {x - r, top}, "out to the corner");
        EXPECT_EQ(path[2].op, PathOp::Quad);
        expect_point(path[2].points[0], {x, top}, "corner control");
        expect_point(path[2].points[1], {x, top + r}, "rounded down");
        expect_point(path[3].points[0], {x, bottom - r}, "outer edge");
        expect_point(path[4].points[0], {x, bottom}, "lower corner control");
        expect_point(path[4].points[1], {x - r, bottom}, "rounded in");
        expect_point(path[5].points[0], {100, bottom}, "back to the card");
        // The fork at the loop's start and the bar at its end, both on the right side.
        expect_point(path[6].points[0], {100 + 0.8F * 14 * s, top}, "fork");
        expect_point(path[10].points[0], {100 + 7 * s, bottom - 6 * s}, "bar");
    }
    // Far enough apart the ends stay, and the loop turns upwards when the end is above.
    EdgeShape up = straight({0, 100}, {0, 40});
    up.self_loop = true;
    const Path path = edge_path(up, 1);
    expect_point(path[0].points[0], {0, 100}, "start kept");
    expect_point(end_of(path[2]), {26, 94}, "rounded up");
}

TEST(EdgePath, OnlyTheStepsThatReachTheViewAreKept) {
    // A line from far left to far right through bends; the view sees only the middle.
    EdgeShape edge = straight({-5000, 0}, {5000, 0});
    edge.points = {{-100, 50}, {100, 50}};
    const Path path = edge_path(edge, 1);
    const Path seen = visible_steps(path, 0, 0, 200, 200);
    // The run between the bends, which starts with a move to where it begins, and the curve on
    // from it (its hull reaches the view); the stubs, the far curves' ends and the markers go.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().op, PathOp::Move);
    std::size_t drawn = 0;
    for (const auto& step : seen) drawn += step.op != PathOp::Move;
    EXPECT_LT(drawn, 4u);
    // Everything in view: every drawing step is kept, in order, with no extra moves.
    const Path all = visible_steps(path, -10000, -10000, 10000, 10000);
    EXPECT_EQ(all, path);
    // Nothing in view: nothing is stroked.
    EXPECT_TRUE(visible_steps(path, 0, 1000, 10, 1010).empty());
}

// A point of a cubic step from `from` at parameter t.
Point on_cubic(Point from, const PathStep& step, float t) {
    const float a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t,
                c = 3 * (1 - t) * t * t, d = t * t * t;
    return {a * from.x + b * step.points[0].x + c * step.points[1].x + d * step.points[2].x,
            a * from.y + b * step.points[0].y + c * step.points[1].y + d * step.points[2].y};
}

TEST(EdgePath, ALongCurveIsCutToThePartsNearTheView) {
    // One tall curve through a small view: the kept pieces are no larger than the view, lie on
    // the curve, follow one another without gaps, and cover where the curve crosses the view.
    const Point from{0, -4000};
    const PathStep curve{PathOp::Cubic, {Point{40, -4000}, Point{-40, 4000}, Point{30, 4000}}};
    const Path seen = visible_steps({{PathOp::Move, {from, {}, {}}}, curve}, -50, 0, 50, 100);
    ASSERT_GE(seen.size(), 2u);
    ASSERT_EQ(seen.front().op, PathOp::Move);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const PathStep& s) { return s.op == PathOp::Move; }),
              1);
    Point at = seen.front().points[0];
    float top = at.y, bottom = at.y;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].op, PathOp::Cubic);
        float y0 = at.y, y1 = at.y;
        for (const auto& p : seen[i].points) {
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        EXPECT_LE(y1 - y0, 100.0f);
        at = seen[i].points[2];
        top = std::min(top, at.y);
        bottom = std::max(bottom, at.y);
    }
    EXPECT_LE(top, 0.0f);
    EXPECT_GE(bottom, 100.0f);
    // The middle of the curve (t = 0.5, y = 0) is the end of a kept piece: the halves are exact.
    const Point centre = on_cubic(from, curve, 0.5f);
    bool found = false;
    for (const auto& step : seen)
        if (step.op == PathOp::Cubic && std::abs(step.points[2].x - centre.x) < 1e-2f &&
            std::abs(step.points[2].y - centre.y) < 1e-2f)
            found = true;
    EXPECT_TRUE(found);
    // Seen whole when the view holds it all.
    EXPECT_EQ(
        visible_steps({{PathOp::Move, {from, {}, {}}}, curve}, -5000, -5000, 5000, 5000).size(),
        2u);
}

TEST(EdgePath, AStepSeenAfterADroppedOneStartsWhereItBegins) {
    const Path path = {{PathOp::Move, {Point{-50, 0}, {}, {}}},
                       {PathOp::Line, {Point{-20, 0}, {}, {}}},
                       {PathOp::Line, {Point{20, 0}, {}, {}}},
                       {PathOp::Line, {Point{60, 0}, {}, {}}}};
    const Path seen = visible_steps(path, 0, -5, 10, 5);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].op, PathOp::Move);
    expect_point(seen[0].points[0], {-20, 0}, "the dropped step's end");
    expect_point(seen[1].points[0], {20, 0}, "the crossing step");
}

}  // namespace
}  // namespace velmo::ui::er::edges
