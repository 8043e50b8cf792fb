/*
 * Checks how a chart's value axis gets rounded ends, evenly spaced ticks and short number texts.
 * The tables pair inputs with exact results, and a separate test covers the extremes of double,
 * where ordinary arithmetic overflows or vanishes. The parts build on each other: the values give
 * a scale, the scale gives the ticks, and the spacing of the ticks gives the number of decimals
 * their texts may use. The tests share only two constant unit lists, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "ui/content/chart_model/axis_scale.h"
#include "ui/content/chart_model/points.h"

namespace velmo::ui::content::chart_model {
namespace {

const UnitList kEnglish{{1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
const UnitList kChinese{{1e8, "亿"}, {1e4, "万"}};

// The accepted steps are 1, 2, 2.5, 5 and 10 times a power of ten. For 21.75 the power is 10 and
// the multiple 2.175, so 2.5 is the first that is not below it and the step is 25. A value that is
// already such a step stays as it is.
TEST(NiceStep, PicksTheFirstMultipleNotBelow) {
    const struct {
        double x, step;
    } cases[] = {{1, 1},    {1.5, 2},    {2, 2},       {2.2, 2.5}, {2.5, 2.5}, {3, 5},    {5, 5},
                 {5.1, 10}, {21.75, 25}, {0.075, 0.1}, {100, 100}, {250, 250}, {251, 500}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(nice_step(c.x), c.step) << c.x;
}

// The third number counts the gaps between ticks, so 4 means five marks. Zero is always inside the
// axis: 120 gives 0 to 125 in five gaps of 25. With nothing above zero the upper end stays at 1,
// for {-30} as for empty input. NaN is passed over, so {NaN, 87} scales like {87}.
TEST(AxisScale, NiceEndsAndTickCounts) {
    const struct {
        std::vector<double> values;
        AxisScale want;
    } cases[] = {
        {{}, {0, 1, 4}},
        {{0, 0}, {0, 1, 4}},
        {{87}, {0, 100, 4}},
        {{120}, {0, 125, 5}},
        {{1000}, {0, 1000, 4}},
        {{7}, {0, 8, 4}},
        {{3}, {0, 4, 4}},
        {{-30}, {-40, 1, 4}},
        {{45, -12}, {-12.5, 50, 5}},
        {{1234}, {0, 1250, 5}},
        {{0.5, 3}, {0, 4, 4}},
        {{std::nan(""), 87}, {0, 100, 4}},
        {{std::nan("")}, {0, 1, 4}},
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<double>> series{c.values};
        const AxisScale got = axis_scale(series);
        EXPECT_DOUBLE_EQ(got.min, c.want.min);
        EXPECT_DOUBLE_EQ(got.max, c.want.max);
        EXPECT_EQ(got.ticks, c.want.ticks);
    }
    // Kept out of the table because 0.4 has no exact double: a tolerance of 1e-12 is wider than
    // the few last-place units EXPECT_DOUBLE_EQ allows.
    const AxisScale small = axis_scale(std::vector<std::vector<double>>{{0.3}});
    EXPECT_NEAR(small.max, 0.4, 1e-12);
}

// Near either end of the doubles the nice ends would overflow or underflow: the axis then ends
// at the values themselves, and every tick and every value has a place between its ends, in order.
TEST(AxisScale, EndsNearTheLargestAndSmallestDoubles) {
    // A quarter of this value rounds to zero, so a step found by dividing the range by the tick
    // count would be zero.
    const double tiny = std::numeric_limits<double>::denorm_min();
    // For the pairs of opposite sign near the limit, high minus low is infinite, so neither
    // fraction() nor tick() can rest on that plain difference.
    const std::vector<double> cases[] = {
        {DBL_MAX}, {-DBL_MAX}, {1.7e308, -1.7e308}, {DBL_MAX, -DBL_MAX}, {tiny}, {-tiny, tiny},
    };
    for (const auto& values : cases) {
        const std::vector<std::vector<double>> series{values};
        const AxisScale got = axis_scale(series);
        SCOPED_TRACE(testing::PrintToString(values));
        EXPECT_TRUE(std::isfinite(got.min) && std::isfinite(got.max));
        EXPECT_LT(got.min, got.max);
        EXPECT_DOUBLE_EQ(got.fraction(got.min), 0);
        EXPECT_DOUBLE_EQ(got.fraction(got.max), 1);
        for (const double v : values) {
            EXPECT_GE(got.fraction(v), 0);
            EXPECT_LE(got.fraction(v), 1);
        }
        for (int i = 0; i < got.ticks; ++i) {
            EXPECT_TRUE(std::isfinite(got.tick(i)));
            // No double lies between the smallest ones: ticks there may fall together.
            EXPECT_LE(got.tick(i), got.tick(i + 1));
        }
        // Compared exactly: the last tick has to be the end itself, not a sum of steps that lands
        // close to it.
        EXPECT_EQ(got.tick(got.ticks), got.max);
    }
}

// Ticks below a hundredth apart keep as many decimals as tell them apart.
TEST(FormatNumber, StepsBelowAHundredthKeepTheirDecimals) {
    // Two decimals are the minimum, even for a step of 25. Below that the step's own digits count:
    // 2.5e-7 is 0.00000025 and needs eight.
    const struct {
        double step;
        int decimals;
    } steps[] = {{25, 2}, {0.25, 2}, {0.01, 2}, {0.005, 3}, {0.0025, 4}, {1e-5, 5}, {2.5e-7, 8}};
    for (const auto& c : steps) EXPECT_EQ(step_decimals(c.step), c.decimals) << c.step;
    EXPECT_EQ(format_number(0.0075, kEnglish, step_decimals(0.0025)), "0.0075");
    EXPECT_EQ(format_number(-3e-5, kEnglish, step_decimals(1e-5)), "-0.00003");
    // The decimals are a limit and not a padding, so 2500 stays 2.5K with five allowed.
    EXPECT_EQ(format_number(2500, kEnglish, step_decimals(1e-5)), "2.5K");
}

// Every tick of one axis in one notation, and none longer than a power of ten would be.
TEST(AxisScale, TickTextsKeepOneShortNotation) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The whole axis decides the notation. 2.5e14 alone would fit as 250000B, but the top tick
    // 1e15 is a million B and needs a power of ten, so its neighbours take one too. From -4e-300
    // to 1e-300 the gap is 1.25e-300, which puts the fourth tick at -2.5e-301.
    const struct {
        double low, high;
        const char* texts;
    } cases[] = {
        {0, 100, "0|25|50|75|100"},
        {0, 0.01, "0|0.0025|0.005|0.0075|0.01"},
        {0, 4e-5, "0|0.00001|0.00002|0.00003|0.00004"},
        {0, 3e-20, "0|1e-20|2e-20|3e-20|4e-20"},
        {-3e-300, 1e-300, "-4e-300|-2.7e-300|-1.5e-300|-2.5e-301|1e-300"},
        {-tiny, tiny, "-4.9e-324|-4.9e-324|-4.9e-324|-4.9e-324|4.9e-324"},
        {0, 1e15, "0|2.5e14|5e14|7.5e14|1e15"},
        {0, 4e12, "0|1000B|2000B|3000B|4000B"},
        {-1.7e308, 1.7e308, "-1.7e308|-8.5e307|0|8.5e307|1.7e308"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& text : tick_texts(axis_scale_of_range(c.low, c.high), kEnglish))
            joined += (joined.empty() ? "" : "|") + text;
        EXPECT_EQ(joined, c.texts) << c.low << ".." << c.high;
    }
}

TEST(AxisScale, FirstValuesOnlyForBars) {
    // Only 10 and 87 may count; 900 or -500 would stretch the axis past 0 to 100.
    const std::vector<ChartItem> items{{"a", {10, 900}}, {"b", {87, -500}}};
    EXPECT_EQ(axis_scale_first(items), (AxisScale{0, 100, 4}));
}

// A number that would read 1000 of one unit moves to the next larger: 999950 is 999.95K, which
// rounds to 1000K and so becomes 1M, and 1e7 is 1000万 and becomes 0.1亿. The largest unit has none
// above it, hence 1000B.
TEST(FormatNumber, AbbreviatesWithUnits) {
    const struct {
        double value;
        const UnitList* units;
        const char* text;
    } cases[] = {
        {1500, &kEnglish, "1.5K"},
        {2000, &kEnglish, "2K"},
        {999950, &kEnglish, "1M"},
        {999960, &kEnglish, "1M"},
        {1e12, &kEnglish, "1000B"},
        {-1500, &kEnglish, "-1.5K"},
        {-2000000, &kEnglish, "-2M"},
        {0.3, &kEnglish, "0.3"},
        {12.5, &kEnglish, "12.5"},
        {3, &kEnglish, "3"},
        {250, &kEnglish, "250"},
        {0, &kEnglish, "0"},
        {2500000, &kEnglish, "2.5M"},
        {-12.5, &kEnglish, "-12.5"},
        {25000, &kChinese, "2.5万"},
        {1e8, &kChinese, "1亿"},
        {1e7, &kChinese, "0.1亿"},
        {1500, &kChinese, "1500"},
        {12345, &kChinese, "1.2万"},
        // Past a million of the largest unit, a power of ten whose text fits beside an axis.
        {999999e9, &kEnglish, "999999B"},
        {1e15, &kEnglish, "1e15"},
        {-1.75e308, &kEnglish, "-1.8e308"},
        {DBL_MAX, &kChinese, "1.8e308"},
        {2.5e20, &kChinese, "2.5e20"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number(c.value, *c.units), c.text) << c.value;
}

}  // namespace
}  // namespace velmo::ui::content::chart_model
