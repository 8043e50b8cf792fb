#include "ui/kit/weighted_row.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <vector>

#include "support/qt_application.h"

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
             // One pixel either side of the hints' sum: both a pixel short, not the bare weights.
             {863, {{3, 460, 300}, {2, 403, 200}}, {460, 403}},
             {862, {{3, 460, 300}, {2, 403, 200}}, {459, 402}},
             // The hints do not fit: minimums, and the rest as each lacks of its hint.
             {700, {{1, 500, 300}, {1, 300, 300}}, {400, 300}},
             {600, {{1, 500, 300}, {1, 400, 200}}, {350, 250}},
             {400, {{1, 500, 300}, {1, 400, 200}}, {300, 200}},
         })
        EXPECT_EQ(weighted_widths(c.space, c.items), c.widths) << c.space;
}

// A row a pixel wider moves no item by more than a pixel: dragging a window's edge never makes
// its columns jump.
TEST(WeightedRow, AWiderRowMovesEachItemByAPixelAtMost) {
    for (const std::vector<WeightedItem>& items : std::vector<std::vector<WeightedItem>>{
             {{3, 460, 300}, {2, 403, 200}},
             {{3, 360, 0}, {2, 403, 0}},
             {{1, 500, 300}, {1, 300, 300}},
         }) {
        std::vector<int> was = weighted_widths(0, items);
        for (int space = 1; space <= 2000; ++space) {
            const std::vector<int> widths = weighted_widths(space, items);
            ASSERT_EQ(widths.size(), items.size());
            for (std::size_t i = 0; i < items.size(); ++i)
                ASSERT_LE(std::abs(widths[i] - was[i]), 1) << "item " << i << " at " << space;
            was = widths;
        }
    }
}

class Sized : public QWidget {
  public:
    explicit Sized(int hint) : hint_(hint) {}
    QSize sizeHint() const override { return {hint_, 20}; }
    QSize minimumSizeHint() const override { return {0, 20}; }

  private:
    int hint_;
};

// A hidden item takes no width and no spacing: the shown ones share the row as if it were not
// there, the one short of its share at its hint.
TEST(WeightedRow, AHiddenItemLeavesItsSpacingToTheOthers) {
    QWidget host;
    auto* row = new WeightedRow;
    host.setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    auto* first = new Sized(0);
    auto* hidden = new Sized(0);
    auto* last = new Sized(105);
    row->add_widget(first, 1);
    row->add_widget(hidden, 1);
    row->add_widget(last, 1);
    hidden->hide();
    host.resize(220, 20);
    host.show();
    ASSERT_TRUE(test::process_events_until([&] { return last->isVisible(); }));
    row->activate();
    EXPECT_EQ(first->width(), 95);
    EXPECT_EQ(last->width(), 105);
}

// A stacking row too narrow for its items' minimums side by side stands them one above the
// other, each the row's width, and asks only for the widest item's minimum; else side by side.
TEST(WeightedRow, AStackingRowStandsItsItemsInAColumnWhereTheirMinimumsDoNotFit) {
    // A child, so its width is the one given, as a scroll area gives its page the view's width.
    QWidget window;
    auto& host = *new QWidget(&window);
    auto* row = new WeightedRow;
    host.setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->stack_when_short();
    auto* first = new Sized(200);
    auto* last = new Sized(150);
    first->setMinimumWidth(120);
    last->setMinimumWidth(100);
    row->add_widget(first, 3);
    row->add_widget(last, 2);
    window.resize(600, 100);
    window.show();
    const struct {
        int width;
        bool stacked;
    } cases[] = {{229, true}, {230, false}, {500, false}, {200, true}};
    for (const auto& c : cases) {
        host.resize(c.width, 100);
        ASSERT_TRUE(test::process_events_until([&] {
            row->activate();
            const int beside = c.stacked ? 0 : 10 + last->width();
            return row->stacked() == c.stacked && first->width() + beside == c.width;
        })) << c.width;
        if (c.stacked) {
            EXPECT_EQ(last->width(), c.width);
            EXPECT_GE(last->y(), first->geometry().bottom());
            EXPECT_EQ(host.minimumSizeHint().width(), 120);
        } else {
            EXPECT_EQ(last->y(), first->y());
        }
    }
}

}  // namespace
}  // namespace velmo::ui::kit
