/*
 * Draws a sort button into the hovered header cell and handles the mouse for it apart from the
 * rest of the header. Mouse moves record the hovered column and whether the pointer is on the
 * button; painting reads that state, and a Leave event clears it. Painting and hit testing both
 * take the button's place from hint_rect_in(), so what is drawn and what can be clicked stay
 * together. A press on the button is remembered until its release, which decides whether the sort
 * signal goes out.
 */
#include "ui/content/processes_tab/sort_hint_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <utility>

#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::process_tab {

namespace {

// The hint's icon is 1 rem, its box 0.125 rem larger on every side.
int hint_size() {
    return kit::rem_px(1);
}
int hint_inset() {
    return kit::rem_px(0.125);
}

// The id and time columns push their content, the text and then the button, to the right.
bool right_aligned(int column) {
    // These are logical indexes, so a change in the grid's column order must be carried over here.
    return column == 0 || column == 5;
}

}  // namespace

SortHintHeader::SortHintHeader(std::function<bool(int column)> offers_hint, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), offers_hint_(std::move(offers_hint)) {
    setSectionsClickable(true);
    // Hover needs moves that arrive with no mouse button held; without tracking, hovered_ would
    // change only during a drag.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

int SortHintHeader::hint_column() const {
    if (hovered_ < 0 || !offers_hint_ || !offers_hint_(hovered_)) return -1;
    return hovered_;
}

// With a 16 px rem, a section 100 wide and 24 high at 0,0 gives top (24 - 16) / 2 = 4 and at_end
// 99 - 2 - 4 - 16 = 77. The icon then covers x 77 to 92 and its box 75 to 94.
QRect SortHintHeader::hint_rect_in(const QRect& section, int column) const {
    const int top = section.top() + (section.height() - hint_size()) / 2;
    const int at_end = section.right() - hint_inset() - 4 - hint_size();
    if (right_aligned(column)) return {at_end, top, hint_size(), hint_size()};
    // The other columns show the hint 0.25 rem after their text, never past the cell's end.
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, column);
    option.rect = section;
    const QRect text = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    const QSize shown(option.fontMetrics.horizontalAdvance(option.text), text.height());
    // The label area can be wider than the text, so the text's own width is aligned inside it to
    // find where the text really ends.
    const QRect label = QStyle::alignedRect(option.direction, option.textAlignment, shown, text);
    const int after = label.right() + 1 + kit::rem_px(0.25) + hint_inset();
    return {std::min(after, at_end), top, hint_size(), hint_size()};
}

std::optional<QRect> SortHintHeader::label_rect_in(const QRect& section, int column) const {
    if (!right_aligned(column) || !offers_hint_ || !offers_hint_(column)) return std::nullopt;
    // The text ends a gap before the button, which takes the cell's right end.
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, column);
    option.rect = section;
    QRect text = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    // In a 100 px section with a 16 px rem the button starts at 77, so the text's right edge is
    // set to 77 - 2 - 4 = 71.
    text.setRight(hint_rect_in(section, column).left() - hint_inset() - kit::rem_px(0.25));
    return text;
}

QRect SortHintHeader::hint_rect(int column) const {
    const QRect section(sectionViewportPosition(column), 0, sectionSize(column),
                        viewport()->height());
    return hint_rect_in(section, column);
}

void SortHintHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    // The style sheet's section drawing leaves its own clip on the painter; the hint is drawn
    // with the painter as the header gave it.
    painter->save();
    if (const auto text = label_rect_in(rect, logical_index)) {
        QStyleOptionHeader option;
        initStyleOptionForIndex(&option, logical_index);
        option.rect = rect;
        QStyleOptionHeader label = option;
        // The cell is drawn without text first, then the label alone in its narrowed rectangle;
        // drawing both at once would put the text under the button.
        option.text.clear();
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
        painter->save();
        label.rect = *text;
        style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    } else {
        QHeaderView::paintSection(painter, rect, logical_index);
    }
    painter->restore();
    if (logical_index != hint_column()) return;
    const QRect box = hint_rect_in(rect, logical_index);
    const QColor muted = kit::Theme::global().color("muted.foreground");
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (on_button_) {
        const double radius = kit::Theme::global().radius();
        painter->setPen(Qt::NoPen);
        painter->setBrush(kit::Theme::global().color("secondary.background"));
        painter->drawRoundedRect(
            QRectF(box).adjusted(-hint_inset(), -hint_inset(), hint_inset(), hint_inset()), radius,
            radius);
    }
    painter->drawPixmap(box.topLeft(),
                        kit::icon_pixmap("icons/chevrons-up-down.svg", muted, hint_size()));
    painter->restore();
}

// The hit area is the icon plus its inset, the same box that lights up, in viewport coordinates.
int SortHintHeader::button_column_at(const QPoint& point) const {
    const int column = logicalIndexAt(point);
    if (column < 0 || !offers_hint_ || !offers_hint_(column)) return -1;
    return hint_rect(column)
                   .adjusted(-hint_inset(), -hint_inset(), hint_inset(), hint_inset())
                   .contains(point)
               ? column
               : -1;
}

void SortHintHeader::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int over = logicalIndexAt(point);
    const bool on_button = button_column_at(point) >= 0;
    // Repaints only when the hovered column or the button state changes, not at each pixel of
    // movement.
    if (over != hovered_ || on_button != on_button_) {
        hovered_ = over;
        on_button_ = on_button;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void SortHintHeader::mousePressEvent(QMouseEvent* event) {
    // The button's press is its own: the header cell and the table do not see it.
    pressed_button_ =
        event->button() == Qt::LeftButton ? button_column_at(event->position().toPoint()) : -1;
    if (pressed_button_ >= 0) {
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void SortHintHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_button_ < 0) {
        QHeaderView::mouseReleaseEvent(event);
        return;
    }
    // A click counts only if the release lands on the button that was pressed; released elsewhere,
    // it is swallowed without a sort. The state is cleared before the signal, so a slot finds no
    // press still open.
    const int column = pressed_button_;
    pressed_button_ = -1;
    event->accept();
    if (button_column_at(event->position().toPoint()) == column) emit sort_button_clicked(column);
}

bool SortHintHeader::viewportEvent(QEvent* event) {
    // No mouse move reports that the pointer has left, so the hint would otherwise stay drawn.
    if (event->type() == QEvent::Leave && hovered_ != -1) {
        hovered_ = -1;
        on_button_ = false;
        viewport()->update();
    }
    return QHeaderView::viewportEvent(event);
}

}  // namespace velmo::ui::content::process_tab
