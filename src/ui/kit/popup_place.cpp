#include "ui/kit/popup_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace velmo::ui::kit {

QPoint popup_position(const QWidget* anchor, QSize size, int gap) {
    const QPoint top = anchor->mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() + anchor->height() + gap);
    const QScreen* shown_on = QGuiApplication::screenAt(top);
    if (!shown_on) shown_on = anchor->screen();
    if (!shown_on) return at;
    const QRect room = shown_on->availableGeometry();
    if (at.y() + size.height() > room.bottom() + 1) {
        // Above the control; pushed down to the screen's top when that has no room either.
        at.setY(std::max(room.top(), top.y() - gap - size.height()));
    }
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    return at;
}

void place_popup(QWidget* popup, const QWidget* anchor, int gap) {
    // move() places the frame: a shown popover is kept on screen with its frame.
    popup->move(popup_position(anchor, popup->frameGeometry().size(), gap));
}

}  // namespace velmo::ui::kit
