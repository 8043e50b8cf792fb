#pragma once

// A row whose items share the width by weight, as stretch factors do, except that an item whose
// share falls short of its size hint gets the hint while the others, still at or above theirs,
// share what is left. When the hints do not all fit, the row either goes back to the plain
// weights, or gives each item its minimum and the rest in proportion to what each lacks of its
// hint, so none is cut while another has room to spare.

#include <QHBoxLayout>
#include <vector>

namespace velmo::ui::kit {

struct WeightedItem {
    int weight = 1;
    int hint = 0;
    int minimum = 0;
};

enum class WhenShort { ByWeight, FromHints };

// The items' widths in `space`; empty where the plain weights hold.
std::vector<int> weighted_widths(int space, const std::vector<WeightedItem>& items,
                                 WhenShort short_of_hints);

class WeightedRow : public QHBoxLayout {
  public:
    explicit WeightedRow(WhenShort short_of_hints) : short_(short_of_hints) {}
    void add_layout(QLayout* layout, int weight);
    void add_widget(QWidget* widget, int weight);
    void setGeometry(const QRect& rect) override;

  private:
    WhenShort short_;
    std::vector<int> weights_;
};

}  // namespace velmo::ui::kit
