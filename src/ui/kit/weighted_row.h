#pragma once

// A row whose items share the width by weight, as stretch factors do, except that an item whose
// share falls short of its size hint gets the hint while the others, still at or above theirs,
// share what is left. When the hints do not all fit, each item gets its minimum and the rest in
// proportion to what it lacks of its hint, so none is cut while another has room to spare, and
// the widths move by a pixel as the row does.

#include <QHBoxLayout>
#include <vector>

namespace velmo::ui::kit {

struct WeightedItem {
    int weight = 1;
    int hint = 0;
    int minimum = 0;
};

// The items' widths in `space`.
std::vector<int> weighted_widths(int space, const std::vector<WeightedItem>& items);

class WeightedRow : public QHBoxLayout {
  public:
    void add_layout(QLayout* layout, int weight);
    void add_widget(QWidget* widget, int weight);
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<int> weights_;
};

}  // namespace velmo::ui::kit
