#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <map>
#include <string>
#include <vector>

#include "label_fonts.h"
#include "ui/content/chart_model/svg_chart.h"

namespace velmo::ui::content::chart {
namespace {

using namespace chart_model;

// One drawn element: its tag, its attributes and, for a text, what it says.
struct Drawn {
    QString tag;
    std::map<QString, QString> attributes;
    QString text;
    double number(const char* name) const {
        const auto at = attributes.find(QString::fromLatin1(name));
        return at == attributes.end() ? 0.0 : at->second.toDouble();
    }
};

QString unescaped(QString text) {
    return text.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&apos;", "'")
        .replace("&amp;", "&");
}

std::vector<Drawn> drawn(const std::string& svg) {
    static const QRegularExpression element(R"re(<(rect|text)([^>]*?)/?>(?:([^<]*)</text>)?)re");
    static const QRegularExpression attribute(R"re(([-a-z]+)="([^"]*)")re");
    std::vector<Drawn> out;
    auto it = element.globalMatch(QString::fromStdString(svg));
    while (it.hasNext()) {
        const auto match = it.next();
        Drawn d{match.captured(1), {}, unescaped(match.captured(3))};
        auto attrs = attribute.globalMatch(match.captured(2));
        while (attrs.hasNext()) {
            const auto a = attrs.next();
            d.attributes[a.captured(1)] = a.captured(2);
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<ChartItem> named(const std::vector<std::string>& labels) {
    std::vector<ChartItem> out;
    out.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        out.push_back({labels[i], {double(i + 1), double(2 * i + 1)}});
    return out;
}

const std::vector<std::vector<std::string>>& label_sets() {
    static const std::vector<std::vector<std::string>> sets{
        {"WWWWWWWWWWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMMMMMMMMM", "North America and Canada Region",
         "Europe Middle East and Africa", "Asia Pacific Japan Wide Market", "Latin America"},
        {"ÉMOJI ÜNÏCODE 😀 CAPITALS", "QUARTERLY OVERVIEW", "%%%%%%%%%%", "@@@@@@@@", "mmmmmmmm"},
        {"Widget with a very long category name number one, and more words after it still", "a",
         "b"},
    };
    return sets;
}

const ChartPalette kPalette{"#fff", "#111", "#777", "#ddd", {"#1", "#2", "#3", "#4", "#5"}};

// Texts of one line that must not run into what follows them on that line: each text's right end
// against the next mark's left end, and the last against the document's edge.
struct Span {
    QString text;
    double left = 0;
    double font_size = 0;
    double next = 0;  // where the next mark on the line starts
};

void expect_fits(const std::vector<Span>& spans, const std::string& where) {
    for (const Span& span : spans) {
        for (QFont font : label_fonts(12)) {
            font.setPixelSize(static_cast<int>(std::lround(span.font_size)));
            const double right = span.left + QFontMetricsF(font).horizontalAdvance(span.text);
            EXPECT_GE(span.left, 0) << where << ": \"" << span.text.toStdString() << "\"";
            EXPECT_LT(right, span.next) << where << ": \"" << span.text.toStdString() << "\" in "
                                        << font.family().toStdString();
        }
    }
}

// The screen's pie legend: entries in rows, each a dot and its label; a label ends before the
// next dot of its row and inside the document.
TEST(LegendLabels, PieLegendOnScreenNeverOverlaps) {
    for (const float width : {960.0f, 600.0f}) {
        for (const auto& labels : label_sets()) {
            const std::string where = fmt::format("{} wide, {} first", width, labels.front());
            const std::string svg =
                render_svg({ChartKind::Pie, 0, {1}}, named(labels), {"t", {"s"}, {}, "", ""},
                           kPalette, width, 540, ChartLayout::Screen);
            std::vector<Span> spans;
            const auto marks = drawn(svg);
            for (std::size_t i = 0; i < marks.size(); ++i) {
                if (marks[i].attributes.count("class") == 0 ||
                    marks[i].attributes.at("class") != "legend")
                    continue;
                Span span{marks[i].text, marks[i].number("x"), marks[i].number("font-size"), width};
                // The next dot on the same row, if any.
                if (i + 1 < marks.size() && marks[i + 1].tag == "rect" &&
                    std::abs(marks[i + 1].number("y") - marks[i - 1].number("y")) < 0.01)
                    span.next = marks[i + 1].number("x");
                spans.push_back(span);
            }
            ASSERT_EQ(spans.size(), labels.size()) << where;
            expect_fits(spans, where);
        }
    }
}

// A file's series legend: a swatch and a name for each series, right-aligned on one line above
// the plot after the title; the title and each name end before the next swatch, the last name
// inside the document. A title naming every series is wider than the document.
TEST(LegendLabels, SeriesLegendInAFileNeverOverlaps) {
    for (const auto& names : label_sets()) {
        std::vector<std::size_t> columns;
        for (std::size_t i = 0; i < names.size() && i < 5; ++i) columns.push_back(i + 1);
        const std::vector<std::string> series(names.begin(),
                                              names.begin() + static_cast<long>(columns.size()));
        std::string every_name = "region \u00d7 ";
        for (std::size_t j = 0; j < series.size(); ++j)
            every_name += (j == 0 ? "" : ", ") + series[j];
        for (const std::string& title :
             {std::string("region \u00d7 amount, doubled"), every_name}) {
            const std::string where = names.front() + ", titled " + title;
            const std::string svg =
                render_svg({ChartKind::Line, 0, columns}, named({"a", "b", "c"}),
                           {title, series, {}, "", ""}, kPalette, kExportWidth, kExportHeight);
            std::vector<Span> spans;
            const auto marks = drawn(svg);
            for (std::size_t i = 0; i < marks.size(); ++i) {
                const double size = marks[i].number("font-size");
                if (marks[i].tag != "text" || (size != 13 && size != 15)) continue;
                Span span{marks[i].text, marks[i].number("x"), size, kExportWidth};
                // The next swatch: the title's is the first, found past the axis and the marks.
                for (std::size_t k = i + 1; k < marks.size(); ++k)
                    if (marks[k].tag == "rect" && marks[k].number("width") == 10) {
                        span.next = marks[k].number("x");
                        break;
                    }
                spans.push_back(span);
            }
            ASSERT_EQ(spans.size(), series.size() + 1) << where;
            expect_fits(spans, where);
            // The title is whole, or cut and ended with an ellipsis.
            const QString shown = spans.front().text;
            const QString full = QString::fromStdString(title);
            EXPECT_TRUE(shown == full ||
                        (shown.endsWith(u'\u2026') && full.startsWith(shown.chopped(1))))
                << where << ": " << shown.toStdString();
        }
    }
}

// A title with nothing beside it ends inside the document's right margin, cut when it is wider.
TEST(LegendLabels, ATitleAloneStaysInsideAFile) {
    for (const auto& names : label_sets()) {
        std::string title = "region \u00d7 ";
        for (const std::string& name : names) title += name + ", ";
        for (const ChartKind kind : {ChartKind::Bar, ChartKind::Line, ChartKind::Pie}) {
            const std::string svg =
                render_svg({kind, 0, {1}}, named({"a", "b", "c"}), {title, {names[0]}, {}, "", ""},
                           kPalette, kExportWidth, kExportHeight);
            std::vector<Span> spans;
            for (const Drawn& mark : drawn(svg))
                if (mark.tag == "text" && mark.number("font-size") == 15)
                    spans.push_back({mark.text, mark.number("x"), 15, kExportWidth - 32});
            ASSERT_EQ(spans.size(), 1u) << names.front();
            expect_fits(spans, names.front());
        }
    }
}

// A title cut to fit is cut between the characters a reader sees, as Qt finds them: never
// between a letter and its marks, inside an emoji sequence or a flag, or inside a syllable.
TEST(LegendLabels, ATitleIsCutBetweenCharactersAsTheyAreRead) {
    const std::string pieces[] = {"e\u0301",
                                  "\U0001F1E9\U0001F1EA",
                                  "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                  "\U0001F44D\U0001F3FD",
                                  "\u1100\u1161\u11A8",
                                  "\u0915\u093F",
                                  "a\u0308\u0323"};
    for (const std::string& piece : pieces) {
        std::string title = "region \u00d7 ";
        for (int i = 0; i < 60; ++i) title += piece;
        const QString full = QString::fromStdString(title);
        for (float width = 160; width < 900; width += 13) {
            const std::string svg =
                render_svg({ChartKind::Bar, 0, {1}}, named({"a", "b"}), {title, {"s"}, {}, "", ""},
                           kPalette, width, kExportHeight);
            for (const Drawn& mark : drawn(svg)) {
                if (mark.tag != "text" || mark.number("font-size") != 15) continue;
                ASSERT_TRUE(mark.text.endsWith(u'\u2026')) << width;
                const QString kept = mark.text.chopped(1);
                ASSERT_TRUE(full.startsWith(kept)) << width;
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, full);
                finder.setPosition(static_cast<int>(kept.size()));
                EXPECT_TRUE(finder.isAtBoundary())
                    << piece << " at " << width << ": " << kept.right(8).toStdString();
            }
        }
    }
}

// A file's pie legend: a label and, right-aligned after it, its share; the label ends before the
// share begins.
TEST(LegendLabels, PieLegendInAFileKeepsLabelsClearOfShares) {
    for (const auto& labels : label_sets()) {
        const std::string svg =
            render_svg({ChartKind::Pie, 0, {1}}, named(labels), {"t", {"s"}, {}, "", ""}, kPalette,
                       kExportWidth, kExportHeight);
        std::vector<Span> spans;
        const auto marks = drawn(svg);
        for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
            if (marks[i].tag != "text" || marks[i].number("font-size") != 14 ||
                marks[i].attributes.count("text-anchor") != 0)
                continue;
            const Drawn& share = marks[i + 1];
            ASSERT_TRUE(share.text.endsWith('%')) << share.text.toStdString();
            QFont font(label_fonts(14).front());
            const double share_left =
                share.number("x") - QFontMetricsF(font).horizontalAdvance(share.text);
            spans.push_back({marks[i].text, marks[i].number("x"), 14, share_left});
        }
        ASSERT_EQ(spans.size(), labels.size()) << labels.front();
        expect_fits(spans, labels.front());
    }
}

}  // namespace
}  // namespace velmo::ui::content::chart
