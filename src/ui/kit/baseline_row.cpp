/*
 * Lays out a row of items by text baseline. Measuring and placing both go through placed(), so the
 * reported height and the actual positions agree. Widths are handled apart: measure() adds them up
 * and setGeometry() hands them out, with the last shown item as the flexible one.
 */
#include "ui/kit/baseline_row.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace velmo::ui::kit {

// With no margins, a height of 30 and a font 20 high with an ascent of 16, the baseline lies at
// (30 - 20) / 2 + 16 = 21.
int text_baseline(const QWidget& widget, int height) {
    const QFontMetrics metrics(widget.font());
    const QMargins margins = widget.contentsMargins();
    const int inside = height - margins.top() - margins.bottom();
    return margins.top() + (inside - metrics.height()) / 2 + metrics.ascent();
}

BaselineRow::BaselineRow(int spacing, QWidget* parent) : ListLayout(parent), spacing_(spacing) {}

Qt::Orientations BaselineRow::expandingDirections() const {
    return Qt::Horizontal;
}

// The first pass stores each top as minus the item's own baseline, the second adds the deepest
// baseline. Baselines 21 and 14 give tops of 0 and 7. An item without a widget stands with its
// bottom edge on the baseline.
QList<BaselineRow::Placed> BaselineRow::placed(int* height) const {
    QList<Placed> shown;
    int baseline = 0;
    for (QLayoutItem* item : items()) {
        if (item->isEmpty()) continue;
        const int h = item->sizeHint().height();
        const int own = item->widget() ? text_baseline(*item->widget(), h) : h;
        shown.append({item, -own, h});
        baseline = std::max(baseline, own);
    }
    *height = 0;
    for (Placed& p : shown) {
        p.top += baseline;
        *height = std::max(*height, p.top + p.height);
    }
    return shown;
}

QSize BaselineRow::measure(bool least) const {
    int height = 0;
    const QList<Placed> shown = placed(&height);
    int width = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool last = i + 1 == shown.size();
        const QLayoutItem* item = shown[i].item;
        width += (least && last ? item->minimumSize() : item->sizeHint()).width();
        if (!last) width += spacing_;
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize BaselineRow::minimumSize() const {
    return measure(true);
}

QSize BaselineRow::sizeHint() const {
    return measure(false);
}

void BaselineRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int height = 0;
    const QList<Placed> shown = placed(&height);
    const int top = area.y() + std::max(0, (area.height() - height) / 2);
    int x = area.x();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool last = i + 1 == shown.size();
        QLayoutItem* item = shown[i].item;
        // QRect::right() is x + width - 1, hence the + 1: an area 100 wide from 0 leaves 40 at x =
        // 60. With less room than its minimum, the last item runs past the edge.
        const int width = last ? std::max(item->minimumSize().width(), area.right() + 1 - x)
                               : item->sizeHint().width();
        item->setGeometry(QRect(x, top + shown[i].top, width, shown[i].height));
        x += width + spacing_;
    }
}

}  // namespace velmo::ui::kit
