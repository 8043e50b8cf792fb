/*
 * Renders charts to SVG, reads the category labels back out of the text and measures whether
 * neighbours would run into each other. Points are generated with short numbers, words or long
 * date-times, then drawn at several widths as line and bar charts, for a file and for the screen.
 * Each drawing is measured in every font the labels are checked against, since the same text takes
 * a different width in each.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <optional>
#include <string>
#include <vector>

#include "label_fonts.h"
#include "ui/content/chart_model/svg_chart.h"

namespace velmo::ui::content::chart {
namespace {

using namespace chart_model;

struct DrawnLabel {
    std::size_t index = 0;  // of the point, from 0
    double centre = 0;
    QString text;
};

// The category labels as the document draws them, centred on their x; the points' labels are
// unique, so each names its point.
std::vector<DrawnLabel> drawn_labels(const std::string& svg, const std::vector<ChartItem>& points) {
    // Tied to the exact attributes and their order in the drawing. If those change, no label is
    // found, and the test fails on its check for an empty list instead of passing with nothing
    // compared.
    static const QRegularExpression label(
        R"re(<text x="([-0-9.]+)" y="[-0-9.]+" text-anchor="middle" font-size="12" fill="[^"]*">([^<]*)</text>)re");
    std::vector<DrawnLabel> out;
    auto it = label.globalMatch(QString::fromStdString(svg));
    while (it.hasNext()) {
        const auto match = it.next();
        DrawnLabel drawn{0, match.captured(1).toDouble(), match.captured(2)};
        // The text is compared as it stands in the SVG, with no escapes undone, so test labels
        // must not contain characters such as & or <.
        for (std::size_t i = 0; i < points.size(); ++i)
            if (QString::fromStdString(points[i].label) == drawn.text) drawn.index = i;
        out.push_back(drawn);
    }
    return out;
}

std::vector<ChartItem> labelled(int n, const auto& label_of) {
    std::vector<ChartItem> out;
    out.reserve(static_cast<std::size_t>(n));
    // The values just repeat 0 to 6; only the labels matter here.
    for (int i = 0; i < n; ++i) out.push_back({label_of(i), {double(i % 7)}});
    return out;
}

std::string date_time(int i) {
    // Steps of 37 minutes: 5 gives 03:05 on the first day. After 39 steps 1443 minutes have
    // passed, just over a day, so 39 gives 00:03 and the day goes up at the same step. This keeps
    // every label unique.
    return fmt::format("2024-03-{:02} {:02}:{:02}:00", 1 + i / 39, i * 37 / 60 % 24, i * 37 % 60);
}

// However wide the plot and the labels, no two drawn category labels run into each other, in any
// of the faces they may be drawn in; labels that fit keep their spacing, and a file still starts
// with the first one.
TEST(AxisLabels, DrawnLabelsNeverOverlap) {
    const auto numbers = [](int i) { return std::to_string(i + 1); };
    const auto words = [](int i) { return fmt::format("w{:05}", i); };
    const auto zoned = [](int i) { return date_time(i) + ".123456+01"; };
    struct Case {
        const char* name;
        float width;
        std::vector<ChartItem> points;
        // Where set, exactly this many labels must be drawn, so that avoiding overlaps does not
        // thin out labels that had room. Without it the number is left open.
        std::optional<std::size_t> shown_as_now;  // labels drawn where they fit
    };
    const std::vector<Case> cases{
        {"12 numbers, wide", 960, labelled(12, numbers), 12},
        {"12 numbers, narrow", 480, labelled(12, numbers), 12},
        {"12 numbers, too narrow", 300, labelled(12, numbers), std::nullopt},
        {"13 words, wide", 960, labelled(13, words), std::nullopt},
        {"200 numbers, wide", 1600, labelled(200, numbers), std::nullopt},
        {"5 date-times, wide", 960, labelled(5, date_time), 5},
        {"12 date-times, wide", 960, labelled(12, date_time), std::nullopt},
        {"12 date-times, narrow", 400, labelled(12, date_time), std::nullopt},
        {"200 date-times, wide", 1600, labelled(200, date_time), std::nullopt},
        {"200 date-times, narrow", 360, labelled(200, date_time), std::nullopt},
        {"2 zoned date-times, too narrow for both", 300, labelled(2, zoned), std::nullopt},
        {"100 zoned date-times", 960, labelled(100, zoned), std::nullopt},
    };
    // Measured at size 12, the font size the label pattern looks for in the drawing.
    const auto fonts = label_fonts(12);
    for (const Case& c : cases) {
        for (const ChartKind kind : {ChartKind::Line, ChartKind::Bar}) {
            for (const ChartLayout layout : {ChartLayout::Export, ChartLayout::Screen}) {
                const std::string where =
                    fmt::format("{}, {}, {}", c.name, kind == ChartKind::Line ? "line" : "bar",
                                layout == ChartLayout::Export ? "file" : "screen");
                const ChartTexts texts{"t", {"s"}, {}, "", ""};
                const ChartPalette palette{"#fff", "#111", "#777", "#ddd", {}};
                const std::string svg =
                    render_svg({kind, 0, {1}}, c.points, texts, palette, c.width, 540, layout);
                const auto labels = drawn_labels(svg, c.points);
                ASSERT_FALSE(labels.empty()) << where;
                // Only a file is held to starting with the first point; on screen the first label
                // may be another one.
                if (layout == ChartLayout::Export) {
                    EXPECT_EQ(labels.front().index, 0u) << where;
                }
                if (c.shown_as_now) {
                    EXPECT_EQ(labels.size(), *c.shown_as_now) << where;
                }
                for (const QFont& font : fonts) {
                    const QFontMetricsF metrics(font);
                    // Labels come in drawing order, so comparing each with the one before it is
                    // enough. A drawing with a single label has no pair and passes.
                    for (std::size_t i = 1; i < labels.size(); ++i) {
                        const auto& a = labels[i - 1];
                        const auto& b = labels[i];
                        // Labels are anchored at their middle, so each reaches half its width to
                        // both sides. Centres at 100 and 150 with widths 60 and 50 give a right
                        // edge of 130 and a left edge of 125, which is an overlap. Edges that just
                        // touch fail as well.
                        const double a_right = a.centre + metrics.horizontalAdvance(a.text) / 2;
                        const double b_left = b.centre - metrics.horizontalAdvance(b.text) / 2;
                        EXPECT_LT(a_right, b_left)
                            << where << ": \"" << a.text.toStdString() << "\" and \""
                            << b.text.toStdString() << "\" in " << font.family().toStdString();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::chart
