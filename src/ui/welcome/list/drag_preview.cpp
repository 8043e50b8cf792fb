/*
 * Draws one connection record in a frameless, input-transparent window, where show_for comes first
 * because it stores the record that paintEvent draws and sets the height that follow needs.
 */
#include "ui/welcome/list/drag_preview.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/welcome/list/card.h"

namespace velmo::ui::welcome::list {

DragPreview::DragPreview(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("welcome-drag-preview"));
    // Showing the preview must not take activation from the window in which the drag began.
    setAttribute(Qt::WA_ShowWithoutActivating);
    kit::draws_without_sheets(this);
    hide();
}

void DragPreview::show_for(const storage::StoredConnectionConfig& record, int width) {
    record_ = record.clone();
    resize(width, kit::rem_px(3.375));
    show();
    raise();
}

void DragPreview::follow(const QPoint& global_pos) {
    // The pointer ends up 1.5 rem from the card's left edge and halfway down its height.
    move(global_pos - QPoint(kit::rem_px(1.5), height() / 2));
}

void DragPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a compositor a window cannot be see-through: the corners take the window colour.
    painter.fillRect(rect(), kit::Theme::global().color("background"));
    paint_drag_preview(painter, rect(), record_);
}

}  // namespace velmo::ui::welcome::list
