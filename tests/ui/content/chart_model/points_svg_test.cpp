/*
 * Checks the path from result rows to a finished SVG chart: rows become labelled items, items are
 * sorted for a line chart, and items plus texts, palette and layout become markup. Most
 * expectations are exact strings or coordinates, worked out for a document of 960 by 540 units, so
 * a change in layout constants or number formatting shows up here. Small helpers build items and
 * render them, by default in the export layout, and count or read back pieces of the markup. The
 * export and screen layouts share the heading and axis but differ in bar spacing, label thinning,
 * pie legend and metric size.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <random>
#include <set>

#include "support/copied_lazy_rows.h"
#include "ui/content/chart_model/export_document.h"
#include "ui/content/chart_model/fixtures.h"
#include "ui/content/chart_model/points.h"
#include "ui/content/chart_model/recommend.h"
#include "ui/content/chart_model/result_rows.h"
#include "ui/content/chart_model/svg_chart.h"

namespace velmo::ui::content::chart_model {
namespace {

using namespace test;

// The five series colours differ so that markup shows which one was taken: bars of one series
// share #000001, while pie slices step through the list. The earlier entries appear as the
// background, the legend names, the muted text and the grid lines.
const ChartPalette kPalette{"#ffffff",
                            "#111111",
                            "#777777",
                            "#dddddd",
                            {"#000001", "#000002", "#000003", "#000004", "#000005"}};

// A result holding its rows as received is charted, and checked for too many items, without
// filling them: the points are those of the same rows in a list.
TEST(ColumnNumbers, HeldRowsAreReadWithoutBeingFilled) {
    // Of the 20,000 rows, the last 100 and the 20 whose index is a multiple of 1000 have a
    // category; the others are null there and give no item, hence 120 items. Labels repeat because
    // of the modulo (0, 3000 and 6000 all give k0), so the count also shows that equal labels are
    // not merged.
    auto source = std::make_shared<velmo::test::CellRows>();
    for (int i = 0; i < 20'000; ++i)
        source->push_back(
            {i >= 19'900 || i % 1000 == 0 ? T("k" + std::to_string(i % 3000)) : N(), I(i)});
    const auto held =
        velmo::test::lazy_copy_of({{"k", std::nullopt}, {"v", std::nullopt}}, source, 5'000);
    const ResultRows rows(held);
    const RowList list(*source);
    // A bar chart keeps the row order while a line chart sorts its items, so both ways through the
    // code are compared with the plain list.
    for (const ChartKind kind : {ChartKind::Bar, ChartKind::Line}) {
        const ChartChoice chart{kind, 0, {1}};
        const auto items = column_numbers(chart, rows);
        const auto expected = column_numbers(chart, list);
        ASSERT_EQ(items.size(), expected.size());
        ASSERT_EQ(items.size(), 120u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].label, expected[i].label) << i;
            EXPECT_EQ(items[i].values, expected[i].values) << i;
        }
        EXPECT_EQ(exceeds_item_limit(chart, rows), exceeds_item_limit(chart, list));
    }
    EXPECT_TRUE(exceeds_item_limit({ChartKind::Bar, 0, {1}}, rows));
    // Must come after the reads above: the number of unfilled rows still equals the full row
    // count, so neither the charting nor the limit check filled one.
    EXPECT_EQ(held->lazy_rows_left(), source->size());
}

TEST(ColumnNumbers, WhichRowsBecomeItems) {
    // Four rows survive: those labelled 10, apple and 9, and the one with bytes. The rest drop out
    // for a null category, a value that is not a finite number (n/a, inf), a null value, or a row
    // too short to have a value cell. Text such as "12.5 " counts as a number despite its trailing
    // space.
    RowList rows({{T("10"), I(1)},
                  {T("apple"), T("12.5 ")},
                  {T("9"), F(3)},
                  {N(), I(4)},
                  {T("x"), T("n/a")},
                  {T("y"), T("inf")},
                  {T("z"), N()},
                  {CellValue::from_bytes(std::string_view("abc")), I(2)},
                  {T("short")}});
    const auto line = column_numbers({ChartKind::Line, 0, {1}}, rows);
    std::vector<std::string> labels;
    for (const auto& item : line) labels.push_back(item.label);
    // Bytes are labelled by their length. That label sorts between the numbers and apple because
    // '<' comes after the digits and before the letters.
    EXPECT_EQ(labels, (std::vector<std::string>{"9", "10", "<3 bytes>", "apple"}));
    EXPECT_EQ(line[3].values, (std::vector<double>{12.5}));

    const auto bar = column_numbers({ChartKind::Bar, 0, {1}}, rows);
    // Bars stay in row order, so 10 is still first although 9 is smaller. Without a category
    // column there is nothing to label, and the result is empty.
    EXPECT_EQ(bar.front().label, "10");
    EXPECT_TRUE(column_numbers({ChartKind::Bar, std::nullopt, {1}}, rows).empty());

    RowList metric({{T("abc")}});
    // A metric has no items; its text comes straight from the cell, so a value that is no number
    // can still be shown.
    EXPECT_TRUE(column_numbers({ChartKind::Metric, std::nullopt, {0}}, metric).empty());
    const std::vector<std::string> names{"v"};
    EXPECT_EQ(metric_texts({ChartKind::Metric, std::nullopt, {0}}, names, metric).first, "abc");
}

// Sorts bare labels through the same sort_items that charts use; the value 0 is filler.
std::vector<std::string> sorted_labels(const std::vector<std::string>& labels) {
    std::vector<ChartItem> items;
    for (const auto& label : labels) items.push_back({label, {0}});
    sort_items(items);
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

TEST(CompareLabels, NumbersByValueAnyOtherPairByBytes) {
    // When both labels read as numbers their values decide (2 before 10). As soon as one does not,
    // the bytes decide, so 1x comes before 2 and " 3" before 3x, the space being lower than any
    // digit. Leading space does not matter between numbers, which makes " 3" equal to 3, yet -0
    // still comes before 0.
    EXPECT_EQ(compare_labels("2", "10"), std::strong_ordering::less);
    EXPECT_EQ(compare_labels("10", "apple"), std::strong_ordering::less);
    EXPECT_EQ(compare_labels("b", "apple"), std::strong_ordering::greater);
    EXPECT_EQ(compare_labels("ab", "abc"), std::strong_ordering::less);
    EXPECT_EQ(compare_labels("-0", "0"), std::strong_ordering::less);
    EXPECT_EQ(compare_labels(" 3", "3"), std::strong_ordering::equal);
    EXPECT_EQ(compare_labels("(none)", "5"), std::strong_ordering::less);
    EXPECT_EQ(compare_labels("1x", "2"), std::strong_ordering::less);
    EXPECT_EQ(compare_labels(" 3", "3x"), std::strong_ordering::less);

    // Texts that sort before digits by their bytes come before the numbers.
    EXPECT_EQ(sorted_labels({"10", "(none)", "2", "-", "-3"}),
              (std::vector<std::string>{"(none)", "-", "-3", "2", "10"}));
    EXPECT_EQ(sorted_labels({"10", "apple", "9"}), (std::vector<std::string>{"9", "10", "apple"}));

    // Many mixed labels, cycles included (2 < 10 < 1x < 2), sort without losing a point; the
    // numbers among themselves and the texts among themselves come in order.
    std::mt19937 random(7);
    // The pool mixes plain numbers, texts, the empty label and numbers spelled differently but
    // equal, such as 10 and 10.0. Each item's value is its row index, which lets the checks below
    // tell whether equal labels kept their order. The cycles mean that compare_labels is no strict
    // weak ordering over mixed labels, so passing it directly to std::sort would be undefined
    // behaviour.
    const char* pool[] = {"2", "10", "1x", "-3", "apple", " 4", "1e3", "nan", "", "10.0", "Z"};
    std::vector<ChartItem> items;
    for (int i = 0; i < 5000; ++i) items.push_back({pool[random() % std::size(pool)], {double(i)}});
    // A multiset keeps duplicates, so an item lost or doubled by the sort changes the comparison
    // even though there are only eleven distinct labels.
    std::multiset<std::string> before;
    for (const auto& item : items) before.insert(item.label);
    sort_items(items);
    std::multiset<std::string> after;
    for (const auto& item : items) after.insert(item.label);
    EXPECT_EQ(after, before);
    // Labels outside this set are treated as numbers, and that includes nan, so nan must also have
    // a consistent place among them.
    const std::set<std::string> text_labels{"1x", "apple", "", "Z"};
    std::vector<const ChartItem*> numbers;
    std::vector<const ChartItem*> texts;
    for (const auto& item : items)
        (text_labels.contains(item.label) ? texts : numbers).push_back(&item);
    ASSERT_FALSE(numbers.empty());
    ASSERT_FALSE(texts.empty());
    // Within one group the order is transitive, so checking neighbours is enough. Pairs across the
    // groups are left out, since the cycles leave no single right order for them.
    for (const auto* group : {&numbers, &texts})
        for (std::size_t i = 1; i < group->size(); ++i) {
            const ChartItem& a = *(*group)[i - 1];
            const ChartItem& b = *(*group)[i];
            const auto order = compare_labels(a.label, b.label);
            EXPECT_NE(order, std::strong_ordering::greater) << a.label << " " << b.label;
            // Equal labels keep their row order.
            if (order == std::strong_ordering::equal) {
                EXPECT_LT(a.values[0], b.values[0]);
            }
        }
}

// A line over timestamptz as PostgreSQL wrote it in America/New_York across the end of summer
// time, in time order (ORDER BY t): the chart keeps that order, which the texts alone do not have.
TEST(ColumnNumbers, ALineAcrossAChangeOfOffsetKeepsTimeOrder) {
    // The index of a time is its expected place. The fifth text, 01:10 at -05, is 06:10 UTC and so
    // follows the fourth, 01:50 at -04, which is 05:50 UTC; comparing bytes would move it up next
    // to the other 01:10.
    const char* times[] = {
        "2024-11-03 00:50:00-04", "2024-11-03 01:10:00-04", "2024-11-03 01:30:00-04",
        "2024-11-03 01:50:00-04", "2024-11-03 01:10:00-05", "2024-11-03 01:30:00-05",
        "2024-11-03 01:50:00-05", "2024-11-03 02:10:00-05",
    };
    for (const bool shuffled : {false, true}) {
        std::vector<std::vector<CellValue>> rows;
        for (std::size_t i = 0; i < std::size(times); ++i)
            rows.push_back({D(times[i]), I(static_cast<std::int64_t>(i))});
        // The shuffled pass shows that the order comes from the sort and not from rows that
        // happened to arrive in order.
        if (shuffled) std::shuffle(rows.begin(), rows.end(), std::mt19937(9));
        const auto items = column_numbers({ChartKind::Line, 0, {1}}, RowList(rows));
        std::vector<double> order;
        for (const auto& item : items) order.push_back(item.values[0]);
        EXPECT_EQ(order, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7})) << shuffled;
    }
    // Zoned and plain texts mixed still keep every point.
    std::vector<ChartItem> mixed{{"2024-11-03 01:10:00-05", {0}},
                                 {"b", {1}},
                                 {"2024-11-03 01:30:00-04", {2}},
                                 {"2024-11-03 03:00:00", {3}}};
    sort_items(mixed);
    std::vector<std::string> labels;
    for (const auto& item : mixed) labels.push_back(item.label);
    // The two zoned texts stand by instant, 05:30 UTC before 06:10 UTC. The plain 03:00:00 comes
    // first, although its bytes are greater than those of either zoned text as written.
    EXPECT_EQ(labels, (std::vector<std::string>{"2024-11-03 03:00:00", "2024-11-03 01:30:00-04",
                                                "2024-11-03 01:10:00-05", "b"}));
}

TEST(Texts, CaptionStemAndEscape) {
    const std::vector<std::string> names{"month", "revenue", "cost", "a/b"};
    EXPECT_EQ(join_values({ChartKind::Line, 0, {1, 2}}, names), "month \u00d7 revenue, cost");
    EXPECT_EQ(join_values({ChartKind::Metric, std::nullopt, {1}}, names), "revenue");
    // A category index past the last column gives an empty name rather than a failure, and the
    // separator stays. With no category at all, as in the metric above, the separator is left out
    // too.
    EXPECT_EQ(join_values({ChartKind::Bar, 9, {1}}, names), " \u00d7 revenue");
    EXPECT_EQ(export_file_stem({ChartKind::Line, 0, {1, 2}}, names), "chart-month-revenue,cost");
    EXPECT_EQ(export_file_stem({ChartKind::Line, 3, {1, 2}}, names), "chart-a-b-revenue,cost");
    // Characters unfit for a file name turn into one dash apiece. The two bytes C2 85 are a single
    // control character in UTF-8 and give a single dash, while ü is kept whole, so replacement
    // works on characters and not on bytes.
    EXPECT_EQ(safe_file_stem("a:b\x01\xc2\x85<ü>"), "a-b---ü-");
    EXPECT_EQ(xml_escape("<b>&\"'"), "&lt;b&gt;&amp;&quot;&apos;");
    EXPECT_EQ(value_label(F(0.1)), "0.1");
    EXPECT_EQ(value_label(I(-4)), "-4");
}

// A float whose positional digits would outgrow any label is written in the axis' powers of ten,
// with every digit that tells it apart, in the metric, the item labels and the pie's legend
// alike; the others keep their positional text.
TEST(Texts, HugeAndTinyFloatsAreWrittenAsPowersOfTen) {
    // The cases sit on both sides of the switch in notation: 123456789012345 and 0.000001 stay
    // positional, 1.25e15 and -1.5e-7 do not. The largest double and the smallest subnormal cover
    // the ends of the range.
    const struct {
        double value;
        std::string_view label;
    } cases[] = {
        {1e300, "1e300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e308"},
        {1e21, "1e21"},
        {1.25e15, "1.25e15"},
        {1e-300, "1e-300"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-1.5e-7, "-1.5e-7"},
        {1234567.5, "1234567.5"},
        {123456789012345.0, "123456789012345"},
        {0.000001, "0.000001"},
        {0.001, "0.001"},
    };
    const std::vector<std::string> names{"x", "v"};
    for (const auto& c : cases) {
        EXPECT_EQ(value_label(F(c.value)), c.label) << c.value;
        double read = 0;
        const std::string label(c.label);
        std::from_chars(label.data(), label.data() + label.size(), read);
        // Reading the label back must give exactly the same double, so the expected texts
        // themselves are shown to lose no digit.
        EXPECT_EQ(read, c.value) << label;

        RowList metric({{F(c.value)}});
        EXPECT_EQ(metric_texts({ChartKind::Metric, std::nullopt, {0}}, names, metric).first,
                  c.label);
        RowList rows({{F(c.value), I(1)}});
        const auto pie = column_numbers({ChartKind::Pie, 0, {1}}, rows);
        ASSERT_EQ(pie.size(), 1u);
        EXPECT_EQ(pie[0].label, c.label);
        // The B, M and K scales are passed on purpose: 1234567.5 must still appear in full in the
        // legend and not be shortened to millions.
        ChartTexts texts{"t", {"v"}, {{1e9, "B"}, {1e6, "M"}, {1e3, "K"}}, "", ""};
        const std::string svg = render_svg({ChartKind::Pie, 0, {1}}, pie, texts, kPalette, 960, 540,
                                           ChartLayout::Screen);
        EXPECT_TRUE(svg.contains(">" + label + "</text>")) << label;
    }
}

int count(const std::string& text, std::string_view what) {
    int n = 0;
    // Moving on by one character, not by the length of the match, counts overlapping matches as
    // well.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The labels are runs of the same letter because only their number and length matter to the tests
// that use them, for instance for thinning and for legend wrapping.
std::vector<ChartItem> items(int n, std::size_t label_length = 1, double value = 1) {
    std::vector<ChartItem> out;
    for (int i = 0; i < n; ++i) out.push_back({std::string(label_length, 'a'), {value}});
    return out;
}

// Uses the export layout unless told otherwise; on_screen below is the same call with the screen
// layout, so a pair of calls differs in layout alone.
std::string render(ChartChoice chart, const std::vector<ChartItem>& points,
                   std::vector<std::string> series = {"s"},
                   ChartLayout layout = ChartLayout::Export) {
    ChartTexts texts{"t", std::move(series), {{1e9, "B"}, {1e6, "M"}, {1e3, "K"}}, "", ""};
    return render_svg(chart, points, texts, kPalette, 960, 540, layout);
}

std::string on_screen(ChartChoice chart, const std::vector<ChartItem>& points) {
    return render(chart, points, {"s"}, ChartLayout::Screen);
}

// Coordinates are written as the float's two-decimal fixed text, ties rounded half to even.
TEST(RenderSvg, CoordinatesAreTheFloatsFixedTwoDecimalText) {
    // The reference is std::to_chars on the float itself, without widening or scaling that could
    // move a tie. The longest value here, -3e38, takes 43 characters, so the buffer of 64 is
    // enough.
    const auto fixed = [](float value) {
        char buffer[64];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
        return std::string(buffer, end);
    };
    // Chosen for rounding edges: 0.125 is an exact tie and gives 0.12, 0.375 gives 0.38, and
    // 1.005f lies just below its tie and gives 1.00. 99.995f lies just above and carries into a
    // new digit, 100.00, and -0.001f keeps its sign as -0.00. The others reach magnitudes where a
    // shortcut through a scaled integer would overflow.
    std::vector<float> values{0.0f,   -0.0f,  0.125f,      0.375f,    2.675f,  -0.001f, -0.005f,
                              0.005f, 0.995f, 99.995f,     1.005f,    -12.5f,  1e9f,    1e14f,
                              1e20f,  -3e38f, 16777215.0f, 0.015625f, 123.456f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2000.0f, 2000.0f);
    for (int i = 0; i < 20000; ++i) values.push_back(coordinate(random));
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<float>(i) / 8.0f);  // exact ties
    for (const float value : values)
        EXPECT_EQ(svg_point(value, value), fixed(value) + " " + fixed(value)) << value;
    EXPECT_EQ(svg_point(std::numeric_limits<float>::infinity(), 1), "inf 1.00");
}

TEST(RenderSvg, BarChartDocument) {
    // The largest value, 3, gives an axis from 0 to 4 over the 396 units between y 484 and y 88,
    // or 99 units per step. So 0.5 has its top at 484 - 49.5 = 434.50 and 3 at 484 - 297 = 187.00.
    const std::vector<ChartItem> points{{"a", {0.5}}, {"b", {3}}};
    const std::string head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="960.00" height="540.00" viewBox="0 0 960.00 540.00" font-family="-apple-system, 'SF Pro Text', 'Segoe UI', sans-serif">
<rect width="100%" height="100%" fill="#ffffff"/>
<text x="32.00" y="48.00" font-size="15" fill="#777777">t</text>
<line x1="96.00" y1="484.00" x2="928.00" y2="484.00" stroke="#dddddd" stroke-dasharray="4 4"/>
<text x="88.00" y="488.00" text-anchor="end" font-size="12" fill="#777777">0</text>
<line x1="96.00" y1="385.00" x2="928.00" y2="385.00" stroke="#dddddd" stroke-dasharray="4 4"/>
<text x="88.00" y="389.00" text-anchor="end" font-size="12" fill="#777777">1</text>
<line x1="96.00" y1="286.00" x2="928.00" y2="286.00" stroke="#dddddd" stroke-dasharray="4 4"/>
<text x="88.00" y="290.00" text-anchor="end" font-size="12" fill="#777777">2</text>
<line x1="96.00" y1="187.00" x2="928.00" y2="187.00" stroke="#dddddd" stroke-dasharray="4 4"/>
<text x="88.00" y="191.00" text-anchor="end" font-size="12" fill="#777777">3</text>
<line x1="96.00" y1="88.00" x2="928.00" y2="88.00" stroke="#dddddd" stroke-dasharray="4 4"/>
<text x="88.00" y="92.00" text-anchor="end" font-size="12" fill="#777777">4</text>
)";
    // A file's bars: two slots of 416 units, bars of at most 48 centred in them.
    EXPECT_EQ(
        render({ChartKind::Bar, 0, {1}}, points),
        head +
            R"(<text x="304.00" y="506.00" text-anchor="middle" font-size="12" fill="#777777">a</text>
<text x="720.00" y="506.00" text-anchor="middle" font-size="12" fill="#777777">b</text>
<path class="bar" d="M 280.00 484.00 L 280.00 438.50 Q 280.00 434.50 284.00 434.50 L 324.00 434.50 Q 328.00 434.50 328.00 438.50 L 328.00 484.00 Z" fill="#000001"/>
<path class="bar" d="M 696.00 484.00 L 696.00 191.00 Q 696.00 187.00 700.00 187.00 L 740.00 187.00 Q 744.00 187.00 744.00 191.00 L 744.00 484.00 Z" fill="#000001"/>
</svg>
)");
    // 40 slots: bars fill 0.7 of a slot around its centre.
    const std::string slots = render({ChartKind::Bar, 0, {1}}, items(40));
    // The plot runs from x 96 to x 928. A slot is 20.8 units here, so a bar is 14.56 wide, below
    // the cap of 48, and starts 0.15 of a slot in.
    const double slot = 832 / 40.0;
    // Reads the left edge of a bar, counted from zero, out of the path data; 17 is the length of
    // the searched text, so the number starts right behind it. Gives -1 when the last search finds
    // nothing.
    const auto bar_left = [](const std::string& svg, std::size_t nth) {
        std::size_t at = 0;
        for (std::size_t i = 0; i <= nth; ++i) at = svg.find("class=\"bar\" d=\"M ", at + 1);
        return at == std::string::npos ? -1.0 : std::stod(svg.substr(at + 17));
    };
    EXPECT_NEAR(bar_left(slots, 0), 96 + 0.15 * slot, 0.01);
    EXPECT_NEAR(bar_left(slots, 1) - bar_left(slots, 0), slot, 0.01);

    // On screen: two bands over the 832 units of the plot, step 832 / 2.1.
    const std::string screen = on_screen({ChartKind::Bar, 0, {1}}, points);
    // Both layouts write the same size, title and value axis; only what follows the head differs.
    EXPECT_TRUE(screen.starts_with(head));
    EXPECT_NE(screen.find(R"(<text x="313.90" y="506.00" text-anchor="middle")"),
              std::string::npos);
    EXPECT_NE(screen.find(R"(<text x="710.10" y="506.00" text-anchor="middle")"),
              std::string::npos);
    EXPECT_NE(screen.find(R"(d="M 289.90 484.00 L 289.90 438.50 Q 289.90 434.50 293.90 434.50)"),
              std::string::npos);
    // 40 bands: the first starts 0.2 steps in, bars fill 0.7 of a step and leave 0.3 between.
    const std::string bands = on_screen({ChartKind::Bar, 0, {1}}, items(40));
    // The divisor is the count plus 0.1: 0.2 of a step at either end, 0.7 for each of n bars and
    // 0.3 for each of n - 1 gaps add up to n + 0.1. The edges are read from two-decimal text,
    // hence the tolerance of 0.01.
    const double step = 832 / 40.1;
    EXPECT_NEAR(bar_left(bands, 0), 96 + 0.2 * step, 0.01);
    EXPECT_NEAR(bar_left(bands, 1) - bar_left(bands, 0), step, 0.01);
}

TEST(RenderSvg, LinesDotsLegendAndThinning) {
    // Sixty points still get dots, sixty-one get none. The chart of two series further down has no
    // dots either, even with two points.
    EXPECT_EQ(count(render({ChartKind::Line, 0, {1}}, items(60)), "class=\"dot\""), 60);
    EXPECT_EQ(count(render({ChartKind::Line, 0, {1}}, items(61)), "class=\"dot\""), 0);
    const std::string two =
        render({ChartKind::Line, 0, {1, 2}}, {{"a", {1, 2}}, {"b", {3, 4}}}, {"visits", "signups"});
    EXPECT_EQ(count(two, "class=\"series\""), 2);
    // The first series, 1 and 3, runs between the slot centres 304 and 720 on the same 0 to 4 axis
    // as the bars, with 1 at y 385 and 3 at y 187.
    EXPECT_NE(two.find(R"(d="M 304.00 385.00 L 720.00 187.00")"), std::string::npos);
    EXPECT_NE(two.find(">signups</text>"), std::string::npos);
    EXPECT_EQ(count(two, "class=\"dot\""), 0);
    // 24 labels of 7 characters: every second one; of 6, too wide for their 35 units, the same;
    // of 3, all.
    EXPECT_EQ(count(render({ChartKind::Bar, 0, {1}}, items(24, 7)), "text-anchor=\"middle\""), 12);
    EXPECT_EQ(count(render({ChartKind::Bar, 0, {1}}, items(24, 6)), "text-anchor=\"middle\""), 12);
    EXPECT_EQ(count(render({ChartKind::Bar, 0, {1}}, items(24, 3)), "text-anchor=\"middle\""), 24);
    // A file's thinned labels start at the first item, the screen's at the k-th: 13 labels of 7
    // characters give k = 2, 40 of 10 characters k = 4.
    const auto numbered = [](int n, std::string_view stem) {
        // The two-digit number keeps the labels equally long and makes each one distinct, so a
        // label found in the markup stands for exactly one item.
        std::vector<ChartItem> out;
        for (int i = 1; i <= n; ++i) out.push_back({fmt::format("{}{:02}", stem, i), {double(i)}});
        return out;
    };
    // Gives the positions, counted from 1, of the items whose label was written. The search
    // includes the bracket before and the closing tag after the label, so only a complete text
    // matches.
    const auto labels_shown = [](const std::string& svg, const std::vector<ChartItem>& points) {
        std::vector<int> shown;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (svg.find(">" + points[i].label + "</text>") != std::string::npos)
                shown.push_back(int(i) + 1);
        return shown;
    };
    const auto thirteen = numbered(13, "label");
    EXPECT_EQ(labels_shown(render({ChartKind::Line, 0, {1}}, thirteen), thirteen),
              (std::vector<int>{1, 3, 5, 7, 9, 11, 13}));
    EXPECT_EQ(labels_shown(on_screen({ChartKind::Line, 0, {1}}, thirteen), thirteen),
              (std::vector<int>{2, 4, 6, 8, 10, 12}));
    const auto forty = numbered(40, "category");
    EXPECT_EQ(labels_shown(render({ChartKind::Bar, 0, {1}}, forty), forty),
              (std::vector<int>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37}));
    EXPECT_EQ(labels_shown(on_screen({ChartKind::Bar, 0, {1}}, forty), forty),
              (std::vector<int>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
    // No points: the axis from 0 to 1 in 4 steps, no series.
    const std::string empty = render({ChartKind::Line, 0, {1}}, {});
    // Four steps need five grid lines, the one at zero included.
    EXPECT_EQ(count(empty, "<line "), 5);
    EXPECT_NE(empty.find(">1</text>"), std::string::npos);
}

// A file's ring stands left of its legend, whose rows give each slice's share.
TEST(RenderSvg, ExportedPieRingAndLegendWithShares) {
    // The quarter slice starts at the top of the ring, (288, 104), and runs clockwise to its right
    // edge, (498, 314). The inner radius is 0.6 x 210 = 126, and the inner arc is drawn backwards
    // to close the shape.
    const std::string two = render({ChartKind::Pie, 0, {1}}, {{"a", {1}}, {"b", {3}}});
    EXPECT_EQ(count(two, "class=\"slice\""), 2);
    // R = min(0.22 x 960, (540 - 88) / 2 - 16) = 210 around (288, 314), inside 0.6 R.
    EXPECT_NE(
        two.find(
            R"(d="M 288.00 104.00 A 210.00 210.00 0 0 1 498.00 314.00 L 414.00 314.00 A 126.00 126.00 0 0 0 288.00 188.00 Z")"),
        std::string::npos)
        << two;
    const auto at = two.find(R"(<rect x="546.00")");
    ASSERT_NE(at, std::string::npos) << two;
    EXPECT_EQ(two.substr(at),
              R"(<rect x="546.00" y="291.00" width="12" height="12" rx="3" fill="#000001"/>
<text x="568.00" y="302.00" font-size="14" fill="#111111">a</text>
<text x="886.00" y="302.00" text-anchor="end" font-size="14" fill="#777777">25.0%</text>
<rect x="546.00" y="317.00" width="12" height="12" rx="3" fill="#000002"/>
<text x="568.00" y="328.00" font-size="14" fill="#111111">b</text>
<text x="886.00" y="328.00" text-anchor="end" font-size="14" fill="#777777">75.0%</text>
</svg>
)");
    // Zero and negative values get no slice, yet their legend rows stay. With no positive total
    // the share is written as 0.0% instead of coming from a division by zero.
    const std::string none = render({ChartKind::Pie, 0, {1}}, {{"a", {0}}, {"b", {-2}}});
    EXPECT_EQ(count(none, "class=\"slice\""), 0);
    EXPECT_EQ(count(none, ">0.0%</text>"), 2);
    // An SVG arc that ends where it starts draws nothing, so a lone slice cannot use the ordinary
    // path. It is one path of two closed outlines, and " Z M " is where the second begins.
    EXPECT_EQ(count(render({ChartKind::Pie, 0, {1}}, {{"a", {5}}}), " Z M "), 1);
}

TEST(RenderSvg, PieRingAndLegendOnScreen) {
    const std::string none = on_screen({ChartKind::Pie, 0, {1}}, {{"a", {0}}, {"b", {-2}}});
    EXPECT_EQ(count(none, "class=\"slice\""), 0);
    // The legend names every slice, with no values or shares.
    EXPECT_EQ(count(none, ">a</text>") + count(none, ">b</text>"), 2);
    EXPECT_EQ(count(none, "%</text>"), 0);
    const std::string full = on_screen({ChartKind::Pie, 0, {1}}, {{"a", {5}}});
    EXPECT_EQ(count(full, " Z M "), 1);
    EXPECT_EQ(count(full, "%</text>"), 0);
    // A ring of 60 to 100 units in the middle of the document.
    EXPECT_NE(full.find("A 100.00 100.00"), std::string::npos);
    EXPECT_NE(full.find("A 60.00 60.00"), std::string::npos);
    // Under the ring, the legend wraps onto further rows rather than running off the side.
    const std::string wide = on_screen({ChartKind::Pie, 0, {1}}, items(50, 20));
    EXPECT_EQ(count(wide, "class=\"legend\""), 50);
    std::set<std::string> rows;
    for (auto at = wide.find("class=\"legend\""); at != std::string::npos;
         at = wide.find("class=\"legend\"", at + 1)) {
        const auto x = std::stod(wide.substr(wide.find("x=\"", at) + 3));
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 960);
        // Six characters hold a y coordinate of three digits before the point and two after it.
        rows.insert(wide.substr(wide.find("y=\"", at) + 3, 6));
    }
    EXPECT_GT(rows.size(), 1u);
}

// On screen the metric is a column in the middle of the plot under the heading band: the value
// in the theme's monospace family at 1.875 times the window's text size, its caption at 0.875
// times, 0.5 of it apart; the pie's legend is in text 0.75 times that size. The export keeps its
// own figure.
TEST(RenderSvg, TheScreensMetricAndPieLegendFollowTheTextSize) {
    ChartTexts texts{"t", {"total"}, {}, "1234567.5", "total"};
    const auto number_after = [](const std::string& svg, std::string_view tag, std::size_t from) {
        const auto at = svg.find(tag, from);
        return at == std::string::npos ? -1.0 : std::stod(svg.substr(at + tag.size()));
    };
    // Two text sizes show that the figures scale: the value is 26.25 and then 37.5, the caption
    // 12.25 and then 17.5.
    for (const double rem : {14.0, 20.0}) {
        SCOPED_TRACE(rem);
        const std::string svg =
            render_svg({ChartKind::Metric, std::nullopt, {0}}, {}, texts, kPalette, 960, 540,
                       ChartLayout::Screen, {rem, "Mono Face"});
        const auto value = svg.find(">1234567.5</text>");
        // The search starts at the value, so an earlier text with the same word cannot be taken
        // for the caption. The tags are then found by going back from the text to the nearest
        // opening tag.
        const auto caption = svg.find(">total</text>", value);
        ASSERT_NE(value, std::string::npos);
        ASSERT_NE(caption, std::string::npos);
        const auto value_tag = svg.rfind("<text", value);
        const auto caption_tag = svg.rfind("<text", caption);
        EXPECT_DOUBLE_EQ(number_after(svg, "font-size=\"", value_tag), 1.875 * rem);
        EXPECT_DOUBLE_EQ(number_after(svg, "font-size=\"", caption_tag), 0.875 * rem);
        const std::string value_text = svg.substr(value_tag, value - value_tag);
        EXPECT_NE(value_text.find("font-weight=\"600\""), std::string::npos);
        // In the theme's monospace family, which the picture's reader can find by name.
        EXPECT_NE(value_text.find("font-family=\"Mono Face\""), std::string::npos);
        // Baselines 0.8 of a line below each line's top: the lines stand 0.5 rem apart, and
        // the column is centred in what lies under the heading band.
        const double value_y = number_after(svg, " y=\"", value_tag);
        // The space in front of y is needed: font-family=" also ends in y=", and reading a number
        // from the family name would throw.
        const double caption_y = number_after(svg, " y=\"", caption_tag);
        const double top = value_y - 0.8 * 1.875 * rem;
        const double bottom = caption_y + 0.2 * 0.875 * rem;
        EXPECT_NEAR((caption_y - 0.8 * 0.875 * rem) - (value_y + 0.2 * 1.875 * rem), 0.5 * rem,
                    0.02);
        // Value line, gap and caption take 1.875 + 0.5 + 0.875 = 3.25 times the text size, 65
        // units at 20, and the middle of that block is compared. Each y was rounded to two
        // decimals, hence the tolerance.
        EXPECT_NEAR((top + bottom) / 2, (kHeadingBand + 540) / 2, 0.02);

        const std::string pie = render_svg({ChartKind::Pie, 0, {1}}, items(3), texts, kPalette, 960,
                                           540, ChartLayout::Screen, {rem, {}});
        EXPECT_DOUBLE_EQ(number_after(pie, "font-size=\"", pie.find("class=\"legend\"")),
                         0.75 * rem);
    }
    const std::string exported = render_svg({ChartKind::Metric, std::nullopt, {0}}, {}, texts,
                                            kPalette, 960, 540, ChartLayout::Export, {20, {}});
    // A text size of 20 is passed here too, and the exported figure stays at 72.
    EXPECT_NE(exported.find(R"(font-size="72")"), std::string::npos);
}

TEST(RenderSvg, RingSlicesAndLinePaths) {
    // Centre, outer and inner radius, then start and end angle in radians, measured from the
    // positive x axis towards positive y, which is clockwise on screen. At 1.5 the outer point is
    // (10 cos 1.5, 10 sin 1.5) = (0.71, 9.97) and the inner one 0.6 of that.
    EXPECT_EQ(
        ring_slice_path(0, 0, 10, 6, 0, 1.5f),
        "M 10.00 0.00 A 10.00 10.00 0 0 1 0.71 9.97 L 0.42 5.98 A 6.00 6.00 0 0 0 6.00 0.00 Z");
    const std::vector<std::pair<float, float>> positions{{1, 2}, {3, 4}};
    // One piece per point, the first a move and the rest lines, left unjoined for the caller.
    EXPECT_EQ(line_path(positions), (std::vector<std::string>{"M 1.00 2.00", "L 3.00 4.00"}));
}

TEST(ExportDocument, BarsCutToFiftyLinesKeepAll) {
    std::vector<Row> rows;
    // 120 rows lie well past the limit of 50 items for bars, so the cut is plain to see.
    for (int i = 0; i < 120; ++i) rows.push_back({T("k" + std::to_string(i)), I(i)});
    RowList list(std::move(rows));
    ChartSpec spec;
    spec.column_names = {"k", "v"};
    spec.choice = {ChartKind::Bar, 0, {1}};
    const auto bar = export_document(spec, list, kPalette, false);
    EXPECT_EQ(count(bar.svg, "class=\"bar\""), 50);
    EXPECT_EQ(bar.file_stem, "chart-k-v");
    spec.choice.kind = ChartKind::Line;
    // A path through 120 points has one move and 119 line pieces, so none was dropped. The same
    // rows and names serve both exports; only the chart kind changes in between.
    EXPECT_EQ(count(export_document(spec, list, kPalette, false).svg, " L "), 119);
}

}  // namespace
}  // namespace velmo::ui::content::chart_model
