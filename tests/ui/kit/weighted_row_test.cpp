#include "ui/kit/weighted_row.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmo::ui::kit {
namespace {

TEST(WeightedRow, SharesByWeightAndLetsAShortItemHaveItsHint) {
    struct Case {
        int space;
        std::vector<int> hints;
        std::vector<int> widths;
    };
    const std::vector<int> weights{3, 2};
    for (const Case& c : std::vector<Case>{
             {1000, {300, 300}, {600, 400}},  // both shares above their hints
             {900, {360, 403}, {497, 403}},   // the right one takes its hint from the left
             {1000, {700, 200}, {700, 300}},  // and so does the left one
             {763, {360, 403}, {360, 403}},   // no pixel spare
             {700, {360, 403}, {}},           // the hints do not fit: plain weights
         }) {
        EXPECT_EQ(weighted_widths(c.space, weights, c.hints), c.widths) << c.space;
    }
}

}  // namespace
}  // namespace velmo::ui::kit
