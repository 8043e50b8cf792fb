/*
 * Wraps items into lines, with one routine, `arrange`, both measuring and placing them.
 * `heightForWidth` runs it without applying and `setGeometry` runs it with the real rectangle, so
 * the height asked for and the height used follow the same line breaks. The setters invalidate the
 * layout so that it is measured again.
 */
#include "ui/kit/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace velmo::ui::kit {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : ListLayout(parent), spacing_(spacing) {}

void FlowLayout::setSpacing(int spacing) {
    spacing_ = spacing;
    invalidate();
}

void FlowLayout::set_line_spacing(int spacing) {
    line_spacing_ = spacing;
    invalidate();
}

void FlowLayout::set_fill_lines(bool fill) {
    fill_lines_ = fill;
    invalidate();
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // Wrapping can give each item its own line, so the width need only hold the widest one.
    for (const QLayoutItem* item : items()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // A negative line spacing means none was set, and lines then use the gap between items.
    const int line_gap = line_spacing_ < 0 ? spacing_ : line_spacing_;
    const auto basis = [this](const QLayoutItem* item) {
        return fill_lines_ ? item->minimumSize().width() : item->sizeHint().width();
    };
    QList<QLayoutItem*> shown;
    // Hidden widgets are left out so that they take neither room nor a gap. `isHidden` still
    // counts widgets whose parent is not shown yet.
    for (QLayoutItem* item : items())
        if (!item->widget() || !item->widget()->isHidden()) shown.append(item);
    int y = area.y();
    int line_height = 0;
    for (qsizetype first = 0; first < shown.size();) {
        // The line takes items while they fit; one that is wider than the area gets a line alone.
        qsizetype end = first;
        int used = 0;
        while (end < shown.size()) {
            const int next = used + (end > first ? spacing_ : 0) + basis(shown[end]);
            if (end > first && next > area.width()) break;
            used = next;
            ++end;
        }
        const auto count = static_cast<int>(end - first);
        // The line's width in equal shares; an item that needs more than a share keeps its own
        // width and the others share what is left, so the line stays inside the area.
        int room = area.width() - spacing_ * (count - 1);
        int sharing = count;
        QList<bool> own(count, false);
        // An item taking its own width shrinks the share of the rest, so the check repeats until
        // nothing changes. With a width of 320, gaps of 10 and needs of 150, 60 and 60, room is
        // 300 and the share 100; the first item keeps 150, and the others get 150 / 2 = 75 each.
        for (bool changed = true; changed && sharing > 0;) {
            changed = false;
            for (int i = 0; i < count; ++i) {
                const int needs = basis(shown[first + i]);
                // `own` is tested first: once every item keeps its own width, `sharing` is 0 and
                // must not divide.
                if (own[i] || needs <= room / sharing) continue;
                own[i] = true;
                room -= needs;
                --sharing;
                changed = true;
            }
        }
        const int share = sharing > 0 ? room / sharing : 0;
        QList<QSize> sizes;
        line_height = 0;
        for (qsizetype i = first; i < end; ++i) {
            QSize size = shown[i]->sizeHint();
            if (fill_lines_) {
                size.setWidth(std::max(basis(shown[i]), share));
                if (shown[i]->hasHeightForWidth())
                    size.setHeight(shown[i]->heightForWidth(size.width()));
            }
            line_height = std::max(line_height, size.height());
            sizes.append(size);
        }
        if (apply) {
            int x = area.x();
            for (qsizetype i = first; i < end; ++i) {
                QSize size = sizes[i - first];
                // The line's height is known only after all its items are measured, hence the
                // second pass.
                if (fill_lines_) size.setHeight(line_height);
                shown[i]->setGeometry(QRect(QPoint(x, y), size));
                x += size.width() + spacing_;
            }
        }
        first = end;
        if (first < shown.size()) y += line_height + line_gap;
    }
    // Subtracting the rectangle's top makes this a height, both margins included, wherever the
    // layout sits; with nothing shown it is the margins alone.
    return y + line_height - rect.y() + contentsMargins().bottom();
}

}  // namespace velmo::ui::kit
