#include "ui/kit/weighted_row.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmo::ui::kit {
namespace {

TEST(WeightedRow, SharesByWeightLetsAShortItemHaveItsHintAndShrinksFromTheHints) {
    struct Case {
        int space;
        std::vector<WeightedItem> items;
        std::vector<int> widths;
    };
    for (const Case& c : std::vector<Case>{
             // Both shares above their hints.
             {1000, {{3, 300, 0}, {2, 300, 0}}, {600, 400}},
             // The right one takes its hint from the left, and the left one from the right.
             {900, {{3, 360, 0}, {2, 403, 0}}, {497, 403}},
             {1000, {{3, 700, 0}, {2, 200, 0}}, {700, 300}},
             {763, {{3, 360, 0}, {2, 403, 0}}, {360, 403}},
             // The hints do not fit: minimums, and the rest as each lacks of its hint.
             {700, {{1, 500, 300}, {1, 300, 300}}, {400, 300}},
             {600, {{1, 500, 300}, {1, 400, 200}}, {350, 250}},
             {400, {{1, 500, 300}, {1, 400, 200}}, {300, 200}},
         }) {
        EXPECT_EQ(weighted_widths(c.space, c.items, WhenShort::FromHints), c.widths) << c.space;
        // The other way only differs where the hints do not fit: the plain weights hold there.
        const int hints = c.items[0].hint + c.items[1].hint;
        EXPECT_EQ(weighted_widths(c.space, c.items, WhenShort::ByWeight),
                  hints > c.space ? std::vector<int>{} : c.widths)
            << c.space;
    }
}

}  // namespace
}  // namespace velmo::ui::kit
