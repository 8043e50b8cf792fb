#include "ui/kit/weighted_row.h"

#include <numeric>

namespace velmo::ui::kit {

std::vector<int> weighted_widths(int space, const std::vector<int>& weights,
                                 const std::vector<int>& hints) {
    const std::size_t n = weights.size();
    if (hints.size() != n || std::accumulate(hints.begin(), hints.end(), 0) > space) return {};
    std::vector<int> widths(n, 0);
    std::vector<bool> fixed(n, false);
    // Fix at its hint every item whose share is short of it, then share the rest again.
    for (bool changed = true; changed;) {
        changed = false;
        int left = space, weight = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i])
                left -= hints[i];
            else
                weight += weights[i];
        }
        for (std::size_t i = 0; i < n && weight > 0; ++i) {
            if (fixed[i]) continue;
            widths[i] = static_cast<int>(static_cast<long long>(left) * weights[i] / weight);
            if (widths[i] < hints[i]) fixed[i] = changed = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (fixed[i]) widths[i] = hints[i];
    return widths;
}

void WeightedRow::add_layout(QLayout* layout, int weight) {
    addLayout(layout, weight);
    weights_.push_back(weight);
}

void WeightedRow::setGeometry(const QRect& rect) {
    std::vector<int> hints;
    for (int i = 0; i < count(); ++i) hints.push_back(itemAt(i)->sizeHint().width());
    const QMargins m = contentsMargins();
    const int space = rect.width() - m.left() - m.right() - spacing() * (count() - 1);
    std::vector<int> stretches = weighted_widths(space, weights_, hints);
    // The widths as stretch factors: the box then gives each exactly its width.
    if (stretches.empty()) stretches = weights_;
    for (int i = 0; i < count() && static_cast<std::size_t>(i) < stretches.size(); ++i)
        if (stretch(i) != stretches[static_cast<std::size_t>(i)])
            setStretch(i, stretches[static_cast<std::size_t>(i)]);
    QHBoxLayout::setGeometry(rect);
}

}  // namespace velmo::ui::kit
