#pragma once

// A row whose items share the width by weight, as stretch factors do, except that an item whose
// share falls short of its size hint gets the hint while the others, still at or above theirs,
// share what is left. When the hints do not all fit, the plain weights hold and each item shrinks
// as its contents allow.

#include <QHBoxLayout>
#include <vector>

namespace velmo::ui::kit {

// The widths for `space` by `weights`, each item at least its hint where all the hints fit;
// empty when they do not.
std::vector<int> weighted_widths(int space, const std::vector<int>& weights,
                                 const std::vector<int>& hints);

class WeightedRow : public QHBoxLayout {
  public:
    WeightedRow() = default;
    void add_layout(QLayout* layout, int weight);
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<int> weights_;
};

}  // namespace velmo::ui::kit
