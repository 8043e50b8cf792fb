#include "ui/welcome/list/drag_preview.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/welcome/list/card.h"

namespace velmo::ui::welcome::list {

DragPreview::DragPreview(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("welcome-drag-preview"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    hide();
}

void DragPreview::show_for(const storage::StoredConnectionConfig& record, int width) {
    record_ = record.clone();
    resize(width, kit::rem_px(3.375));
    show();
    raise();
}

void DragPreview::follow(const QPoint& global_pos) {
    move(global_pos - QPoint(kit::rem_px(1.5), height() / 2));
}

void DragPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& theme = kit::Theme::global();
    // Without a compositor a window cannot be see-through: the corners take the window colour.
    painter.fillRect(rect(), theme.color("background"));
    painter.setPen(QPen(theme.color("primary.background"), 1));
    painter.setBrush(theme.color("background"));
    const double radius = kit::rem_px(0.75);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The preview is a plain unselected card without its right part.
    CardInput input;
    input.record = &record_;
    QRect slot = rect();
    slot.adjust(-kit::rem_px(0.25), 0, kit::rem_px(0.25), 0);
    paint_card(painter, slot, input);
}

}  // namespace velmo::ui::welcome::list
