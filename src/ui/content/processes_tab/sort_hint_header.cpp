#include "ui/content/processes_tab/sort_hint_header.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "ui/kit/button.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::process_tab {

namespace {

constexpr int kHintSize = 14;
constexpr int kHintInset = 2;

// The id and time columns push their content to the right: their hint sits at the left.
bool right_aligned(int column) {
    return column == 0 || column == 5;
}

}  // namespace

SortHintHeader::SortHintHeader(std::function<bool(int column)> offers_hint, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), offers_hint_(std::move(offers_hint)) {
    setSectionsClickable(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

int SortHintHeader::hint_column() const {
    if (hovered_ < 0 || !offers_hint_ || !offers_hint_(hovered_)) return -1;
    return hovered_;
}

QRect SortHintHeader::hint_rect_in(const QRect& section, int column) const {
    const int top = section.top() + (section.height() - kHintSize) / 2;
    const int left = right_aligned(column) ? section.left() + kHintInset + 4
                                           : section.right() - kHintInset - 4 - kHintSize;
    return {left, top, kHintSize, kHintSize};
}

QRect SortHintHeader::hint_rect(int column) const {
    const QRect section(sectionViewportPosition(column), 0, sectionSize(column), viewport()->height());
    return hint_rect_in(section, column);
}

void SortHintHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
    QHeaderView::paintSection(painter, rect, logical_index);
    if (logical_index != hint_column()) return;
    const QRect box = hint_rect_in(rect, logical_index);
    const QColor muted = kit::Theme::global().color("muted.foreground");
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double radius = kit::Theme::global().radius();
    painter->setPen(Qt::NoPen);
    painter->setBrush(kit::with_opacity(muted, 0.12));
    painter->drawRoundedRect(QRectF(box).adjusted(-kHintInset, -kHintInset, kHintInset, kHintInset), radius, radius);
    const QIcon icon = kit::asset_icon(QStringLiteral("icons/chevrons-up-down.svg"));
    if (!icon.isNull()) {
        QPixmap pixmap = icon.pixmap(box.size());
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), muted);
        tint.end();
        painter->drawPixmap(box, pixmap);
    }
    painter->restore();
}

void SortHintHeader::mouseMoveEvent(QMouseEvent* event) {
    const int over = logicalIndexAt(event->position().toPoint());
    if (over != hovered_) {
        hovered_ = over;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

bool SortHintHeader::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave && hovered_ != -1) {
        hovered_ = -1;
        viewport()->update();
    }
    return QHeaderView::viewportEvent(event);
}

}  // namespace velmo::ui::content::process_tab
