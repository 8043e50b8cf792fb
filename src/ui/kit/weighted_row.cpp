#include "ui/kit/weighted_row.h"

#include <algorithm>

#include "ui/kit/sizes.h"

namespace velmo::ui::kit {

namespace {

long long sum_of(const std::vector<WeightedItem>& items, int WeightedItem::*field) {
    long long sum = 0;
    for (const auto& item : items) sum += item.*field;
    return sum;
}

}  // namespace

std::vector<int> weighted_widths(int space, const std::vector<WeightedItem>& items) {
    const std::size_t n = items.size();
    std::vector<int> widths(n, 0);
    if (sum_of(items, &WeightedItem::hint) > space) {
        const long long spare = space - sum_of(items, &WeightedItem::minimum);
        long long lack = 0;
        for (const auto& item : items) lack += std::max(0, item.hint - item.minimum);
        for (std::size_t i = 0; i < n; ++i) {
            const long long own = std::max(0, items[i].hint - items[i].minimum);
            widths[i] =
                items[i].minimum + static_cast<int>(spare > 0 && lack > 0 ? spare * own / lack : 0);
        }
        return widths;
    }
    std::vector<bool> fixed(n, false);
    // Fix at its hint every item whose share is short of it, then share the rest again.
    for (bool changed = true; changed;) {
        changed = false;
        long long left = space, weight = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i])
                left -= items[i].hint;
            else
                weight += items[i].weight;
        }
        for (std::size_t i = 0; i < n && weight > 0; ++i) {
            if (fixed[i]) continue;
            widths[i] = static_cast<int>(left * items[i].weight / weight);
            if (widths[i] < items[i].hint) fixed[i] = changed = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (fixed[i]) widths[i] = items[i].hint;
    return widths;
}

void WeightedRow::add_layout(QLayout* layout, int weight) {
    addLayout(layout, weight);
    weights_.push_back(weight);
    least_when_short_.push_back(false);
}

void WeightedRow::add_widget(QWidget* widget, int weight) {
    addWidget(widget, weight);
    weights_.push_back(weight);
    least_when_short_.push_back(false);
}

void WeightedRow::add_least_when_short(QWidget* widget, int weight) {
    add_widget(widget, weight);
    least_when_short_.back() = true;
}

void WeightedRow::stack_when_short(double spare_rem) {
    stack_spare_rem_ = spare_rem;
    invalidate();
}

QSize WeightedRow::minimumSize() const {
    QSize size = QHBoxLayout::minimumSize();
    if (!stack_spare_rem_) return size;
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        if (!itemAt(i)->isEmpty()) widest = std::max(widest, itemAt(i)->minimumSize().width());
    const QMargins m = contentsMargins();
    size.setWidth(widest + m.left() + m.right());
    return size;
}

void WeightedRow::setGeometry(const QRect& rect) {
    std::vector<WeightedItem> items;
    int shown = 0;
    for (int i = 0; i < count() && static_cast<std::size_t>(i) < weights_.size(); ++i) {
        QLayoutItem* item = itemAt(i);
        // A hidden item has no share, as the box gives it no width.
        if (item->isEmpty()) {
            items.push_back({0, 0, 0});
            continue;
        }
        ++shown;
        items.push_back({weights_[static_cast<std::size_t>(i)], item->sizeHint().width(),
                         item->minimumSize().width()});
    }
    const QMargins m = contentsMargins();
    // The box spaces only the items it shows, too.
    const int space = rect.width() - m.left() - m.right() - spacing() * std::max(0, shown - 1);
    if (stack_spare_rem_) {
        // The minimums do not hang on the direction, so the choice is the same at the next pass.
        const bool narrow =
            sum_of(items, &WeightedItem::minimum) + rem_px(*stack_spare_rem_) > space;
        const Direction wanted = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (direction() != wanted) setDirection(wanted);
        if (narrow) {
            // Stacked, each item keeps its own height.
            for (int i = 0; i < count(); ++i)
                if (stretch(i) != 0) setStretch(i, 0);
            QHBoxLayout::setGeometry(rect);
            return;
        }
    }
    if (sum_of(items, &WeightedItem::hint) > space)
        for (std::size_t i = 0; i < items.size(); ++i)
            if (least_when_short_[i]) items[i].hint = items[i].minimum;
    // The widths as stretch factors: the box then gives each its width (a stretch of 0 would let
    // the item keep its hint, so at least 1).
    const std::vector<int> widths = weighted_widths(space, items);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int wanted = std::max(1, widths[i]);
        if (stretch(static_cast<int>(i)) != wanted) setStretch(static_cast<int>(i), wanted);
    }
    QHBoxLayout::setGeometry(rect);
}

}  // namespace velmo::ui::kit
