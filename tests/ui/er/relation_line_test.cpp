#include "ui/er/lines/relation_line.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace velmo::ui::er::lines {
namespace {

constexpr float kEps = 1e-4F;

void expect_point(Point got, Point want, const char* what) {
    EXPECT_NEAR(got.x, want.x, kEps) << what;
    EXPECT_NEAR(got.y, want.y, kEps) << what;
}

RelationLine straight(Point start, Point end) {
    RelationLine line;
    line.start = start;
    line.end = end;
    line.start_side = 1;
    line.end_side = -1;
    return line;
}

TEST(RelationLine, WidthStubAndProngsFollowTheHeldZoom) {
    struct Case {
        float zoom;
        float width;
        float stub;   // 14 z
        float prong;  // 6 z
    };
    const Case cases[] = {
        {0.25F, 1.0F, 7.0F, 3.0F},  // held at 0.5
        {0.5F, 1.0F, 7.0F, 3.0F},   {0.75F, 1.0F, 10.5F, 4.5F}, {1.0F, 1.25F, 14.0F, 6.0F},
        {1.5F, 1.75F, 21.0F, 9.0F}, {3.0F, 1.75F, 21.0F, 9.0F},  // held at 1.5
    };
    for (const auto& c : cases) {
        RelationLine line = straight({100, 50}, {300, 80});
        line.end_bar = true;
        const LinePaths paths = relation_line_paths(line, {10, 20}, c.zoom);
        EXPECT_NEAR(paths.width, c.width, kEps) << c.zoom;
        ASSERT_GE(paths.line.size(), 4u);
        EXPECT_EQ(paths.line[0].kind, StepKind::Move);
        expect_point(paths.line[0].to, {110, 70}, "start with the origin added");
        EXPECT_EQ(paths.line[1].kind, StepKind::Line);
        expect_point(paths.line[1].to, {110 + c.stub, 70}, "stub");
        // Fork from 0.8 of the stub to the card edge, prongs above and below the anchor.
        ASSERT_EQ(paths.markers.size(), 6u);
        expect_point(paths.markers[0].to, {110 + 0.8F * c.stub, 70}, "fork");
        expect_point(paths.markers[1].to, {110, 70 - c.prong}, "upper prong");
        expect_point(paths.markers[3].to, {110, 70 + c.prong}, "lower prong");
        // The bar across the end stub, half a stub from the target's left side.
        expect_point(paths.markers[4].to, {310 - c.stub / 2, 100 - c.prong}, "bar top");
        expect_point(paths.markers[5].to, {310 - c.stub / 2, 100 + c.prong}, "bar bottom");

        line.highlighted = true;
        EXPECT_NEAR(relation_line_paths(line, {0, 0}, c.zoom).width, 2.0F, kEps) << c.zoom;
    }
}

TEST(RelationLine, WithoutRouteCurvesOnceIntoTheTargetsLeftSide) {
    const LinePaths paths = relation_line_paths(straight({0, 0}, {200, 40}), {0, 0}, 1);
    ASSERT_EQ(paths.line.size(), 4u);
    const PathStep& curve = paths.line[2];
    EXPECT_EQ(curve.kind, StepKind::Cubic);
    // From the stub end (14, 0) to the end stub (186, 40): handle max(172 / 2, 30) = 86.
    expect_point(curve.c1, {14 + 86, 0}, "leaves rightwards");
    expect_point(curve.c2, {186 - 86, 40}, "arrives from the left");
    expect_point(curve.to, {186, 40}, "end stub");
    EXPECT_EQ(paths.line[3].kind, StepKind::Line);
    expect_point(paths.line[3].to, {200, 40}, "into the card");
    // No end bar: only the two prongs.
    EXPECT_EQ(paths.markers.size(), 4u);
}

TEST(RelationLine, RoutePointsSetTheDirectionOfEveryCurve) {
    RelationLine line = straight({300, 0}, {0, 100});
    line.start_side = -1;
    line.end_side = 1;
    line.route = {{200, 10}, {100, 10}, {50, 60}};
    const LinePaths paths = relation_line_paths(line, {0, 0}, 1);
    // Move, stub, cubic to p0, line to p1, cubic to p2 (single-point step: no line), cubic to T,
    // line.
    ASSERT_EQ(paths.line.size(), 7u);
    const PathStep& first = paths.line[2];
    EXPECT_EQ(first.kind, StepKind::Cubic);
    // From (286, 0) leaving left (s1 = -1), handle max(86 / 2, 30) = 43, arriving moving left.
    expect_point(first.c1, {286 - 43, 0}, "first handle");
    expect_point(first.c2, {200 + 43, 10}, "arrives leftwards");
    expect_point(paths.line[3].to, {100, 10}, "straight between the pair");
    const PathStep& second = paths.line[4];
    EXPECT_EQ(second.kind, StepKind::Cubic);
    expect_point(second.c1, {100 - 30, 10}, "goes on leftwards, minimum handle");
    expect_point(second.c2, {50 + 30, 60}, "arrives leftwards");
    const PathStep& last = paths.line[5];
    expect_point(last.to, {14, 100}, "end stub on the right side");
    expect_point(last.c2, {14 + 30, 100}, "enters from the right");
}

TEST(RelationLine, SelfReferenceOnOneRowGetsASpreadLoop) {
    // Both anchors on one row: a loop 10 z tall and 26 z wide with corners of 6 z.
    for (const float zoom : {0.5F, 1.0F, 1.5F}) {
        RelationLine line = straight({100, 50}, {100, 50});
        line.self_reference = true;
        line.end_side = 1;
        line.end_bar = true;
        const LinePaths paths = relation_line_paths(line, {0, 0}, zoom);
        const float z = zoom;
        ASSERT_EQ(paths.line.size(), 6u);
        const float top = 50 - 5 * z;
        const float bottom = 50 + 5 * z;
        const float x = 100 + 26 * z;
        const float r = 6 * z;
        expect_point(paths.line[0].to, {100, top}, "moved up");
        expect_point(paths.line[1].to, {x - r, top}, "out to the corner");
        EXPECT_EQ(paths.line[2].kind, StepKind::Quad);
        expect_point(paths.line[2].c1, {x, top}, "corner control");
        expect_point(paths.line[2].to, {x, top + r}, "rounded down");
        expect_point(paths.line[3].to, {x, bottom - r}, "outer edge");
        expect_point(paths.line[4].c1, {x, bottom}, "lower corner control");
        expect_point(paths.line[4].to, {x - r, bottom}, "rounded in");
        expect_point(paths.line[5].to, {100, bottom}, "back to the card");
        // Fork at the loop's start and bar at its end, both on the right side.
        ASSERT_EQ(paths.markers.size(), 6u);
        expect_point(paths.markers[0].to, {100 + 0.8F * 14 * z, top}, "fork");
        expect_point(paths.markers[4].to, {100 + 7 * z, bottom - 6 * z}, "bar");
    }
    // Far enough apart: the ends stay, the loop turns upwards when the end is above.
    RelationLine up = straight({0, 100}, {0, 40});
    up.self_reference = true;
    const LinePaths paths = relation_line_paths(up, {0, 0}, 1);
    expect_point(paths.line[0].to, {0, 100}, "start kept");
    expect_point(paths.line[2].to, {26, 94}, "rounded up");
}

TEST(RelationLine, SegmentsToTheCurrentPointAreLeftOutAndItPaints) {
    // The route point sits on the stub end: the curve to it is left out, nothing breaks.
    RelationLine line = straight({0, 0}, {100, 0});
    line.route = {{14, 0}};
    const LinePaths paths = relation_line_paths(line, {0, 0}, 1);
    for (std::size_t i = 1; i < paths.line.size(); ++i)
        EXPECT_FALSE(paths.line[i].to == paths.line[i - 1].to) << i;

    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    line.colour = Qt::red;
    line.start = {10, 50};
    line.end = {180, 50};
    line.route.clear();
    draw_relation_line(painter, line, {0, 0}, 1);
    painter.end();
    EXPECT_EQ(image.pixelColor(95, 50).red(), 255);
    EXPECT_LT(image.pixelColor(95, 50).green(), 128);
}

}  // namespace
}  // namespace velmo::ui::er::lines
