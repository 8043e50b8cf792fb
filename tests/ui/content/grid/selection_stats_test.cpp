/*
 * Checks the figures for a selected range of cells. selection_stats reads the range from the state
 * and gathers them, and selection_stats_line turns them into the line of text. Each test builds a
 * state, sets its range and then reads one or both.
 */
#include "ui/content/grid/selection_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "grid_fixture.h"

namespace velmo::ui::content::grid {
namespace {

using testing::F;
using testing::I;
using testing::N;
using testing::state_of;
using testing::T;

TEST(GridSelectionStats, CountsNonNullCellsAndSumsNumbers) {
    GridState s = state_of({{"a", ""}, {"b", ""}}, {{I(1), T(" 2.5 ")},
                                                    {N(), T("abc")},
                                                    {F(INFINITY), CellValue::from_uint(4)},
                                                    {F(std::nan("")), T("-0.5")}});
    s.range = CellRange{0, 0, 3, 1};
    const auto stats = selection_stats(s);
    ASSERT_TRUE(stats);
    // Eight cells less one NULL make 7. Infinity and NaN are counted but are not numeric, which
    // leaves 1, 4 and -0.5: sum 4.5, average 1.5.
    EXPECT_EQ(stats->count, 7u);
    // " 2.5 " is a text with blanks, not a number.
    EXPECT_EQ(stats->numeric, 3u);
    EXPECT_EQ(selection_stats_line(*stats),
              "Count 7 \u00B7 Sum 4.5 \u00B7 Avg 1.5 \u00B7 Min -0.5 \u00B7 Max 4");
    // A single cell gives no figures.
    s.range = CellRange{1, 1, 1, 1};
    EXPECT_FALSE(selection_stats(s));
    // A NULL and "abc" make one counted cell and no number, so the line stops after the count.
    s.range = CellRange{1, 0, 1, 1};
    EXPECT_EQ(selection_stats_line(*selection_stats(s)), "Count 1");
    std::atomic<bool> cancel{true};
    s.range = CellRange{0, 0, 3, 1};
    EXPECT_FALSE(selection_stats(s, &cancel));
}

// A text counts as a number only when the whole of it is one, in any decimal form.
TEST(GridSelectionStats, TextsAreNumbersOnlyWhenWhollyDecimal) {
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"1e3", 1000}, {".5", 0.5},   {"+2", 2},   {"-2.5E-1", -0.25}, {"5.", 5}, {" 5 ", {}},
        {"5 ", {}},    {"\t5", {}},   {"+-5", {}}, {"++5", {}},        {"+", {}}, {"", {}},
        {"0x10", {}},  {"1,000", {}}, {"1e", {}},  {"abc", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 0 makes the range two cells, since one alone gives no figures, and it accounts for
        // the 1 expected when the text is no number.
        GridState s = state_of({{"a", ""}}, {{T(c.text)}, {I(0)}});
        s.range = CellRange{0, 0, 1, 0};
        const auto stats = selection_stats(s);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->numeric, c.number ? 2u : 1u);
        if (c.number) {
            // One of min and max is the added 0, so their sum is the parsed number whatever its
            // sign: "-2.5E-1" gives 0 + -0.25.
            EXPECT_DOUBLE_EQ(stats->max + stats->min, *c.number);
        }
    }
}

TEST(GridSelectionStats, FiguresAreRoundedToFourDecimalsAndGrouped) {
    struct Case {
        std::vector<std::vector<CellValue>> rows;
        const char* line;
    };
    // Trailing zeros are dropped, so 6.5 / 3 shows as 2.1667 but the sum as 6.5. In the last case
    // -0.00004 rounds to 0 and is written without a minus sign.
    const Case cases[] = {
        {{{I(1)}, {I(2)}, {T("3.5")}},
         "Count 3 \u00B7 Sum 6.5 \u00B7 Avg 2.1667 \u00B7 Min 1 \u00B7 Max 3.5"},
        {{{N()}, {I(10)}, {N()}, {I(-10)}},
         "Count 2 \u00B7 Sum 0 \u00B7 Avg 0 \u00B7 Min -10 \u00B7 Max 10"},
        {{{I(1000)}, {I(500)}, {F(1234567.891)}},
         "Count 3 \u00B7 Sum 1,236,067.891 \u00B7 Avg 412,022.6303 \u00B7 Min 500 \u00B7 Max "
         "1,234,567.891"},
        {{{F(0.00004)}, {F(-0.00004)}},
         "Count 2 \u00B7 Sum 0 \u00B7 Avg 0 \u00B7 Min 0 \u00B7 Max 0"},
    };
    for (const auto& c : cases) {
        GridState s = state_of({{"a", ""}}, c.rows);
        // The last row is included, hence the minus one. Each case needs at least two rows to have
        // figures.
        s.range = CellRange{0, 0, c.rows.size() - 1, 0};
        const auto stats = selection_stats(s);
        ASSERT_TRUE(stats);
        EXPECT_EQ(selection_stats_line(*stats), c.line);
    }
}

}  // namespace
}  // namespace velmo::ui::content::grid
