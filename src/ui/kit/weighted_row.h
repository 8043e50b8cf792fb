#pragma once

// A row whose items share the width by weight, as stretch factors do, except that an item whose
// share falls short of its size hint gets the hint while the others, still at or above theirs,
// share what is left. When the hints do not all fit, each item gets its minimum and the rest in
// proportion to what it lacks of its hint, so none is cut while another has room to spare, and
// the widths move by a pixel as the row does.

#include <QHBoxLayout>
#include <optional>
#include <vector>

namespace velmo::ui::kit {

struct WeightedItem {
    int weight = 1;
    int hint = 0;
    int minimum = 0;
};

// The items' widths in `space`.
std::vector<int> weighted_widths(int space, const std::vector<WeightedItem>& items);

// The widths go to the box as stretch factors, which it honours because it never gives a
// stretched item less than its hint while the hints fit. Weights match items by position, so
// items come only through add_layout and add_widget; the spacing must be set explicitly, as the
// row reckons with it.
class WeightedRow : public QHBoxLayout {
  public:
    void add_layout(QLayout* layout, int weight);
    void add_widget(QWidget* widget, int weight);
    // Where the hints do not fit, `widget` takes only its minimum rather than a share of what the
    // others lack: for an item that draws its minimum (a strip folded to icons) better than the
    // width between.
    void add_least_when_short(QWidget* widget, int weight);
    // Where the row is narrower than its items' minimums side by side and `spare_rem` more, they
    // stand one above the other, each the row's full width: a narrow page reads whole and
    // scrolls down, not sideways.
    void stack_when_short(double spare_rem = 0);
    bool stacked() const { return direction() == QBoxLayout::TopToBottom; }
    void setGeometry(const QRect& rect) override;
    // A stacking row asks only for its widest item's minimum, so it may be given less than its
    // items need side by side, and stack.
    QSize minimumSize() const override;

  private:
    using QHBoxLayout::addLayout;
    using QHBoxLayout::addSpacing;
    using QHBoxLayout::addStretch;
    using QHBoxLayout::addWidget;
    using QHBoxLayout::insertLayout;
    using QHBoxLayout::insertSpacing;
    using QHBoxLayout::insertStretch;
    using QHBoxLayout::insertWidget;
    std::vector<int> weights_;
    std::vector<bool> least_when_short_;
    std::optional<double> stack_spare_rem_;
};

}  // namespace velmo::ui::kit
