/*
 * Passes the body's size hints through with the height cut to cap_. The caller of fit() has to run
 * its layout again when that returns false; a layout change inside the body reaches the outer
 * layout through eventFilter().
 */
#include "ui/kit/body_scroll.h"

#include <QEvent>
#include <algorithm>

namespace velmo::ui::kit {

BodyScroll::BodyScroll(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
}

void BodyScroll::hold(QWidget* body) {
    // setWidget() deletes the body held before and turns on background filling for the new one, so
    // the filling can only be turned off after it.
    setWidget(body);
    // The dialog's own surface shows through, as when the body sat in it.
    body->setAutoFillBackground(false);
}

// The total counts the body as capped now, so the uncapped height is worked out first. Total 500,
// body 400, no cap and room 450 make the cap 350. The next call, with total 450, finds 450 - 350 +
// 400 = 500 again, keeps the cap and returns true.
bool BodyScroll::fit(int total, int body, int room) {
    const int whole = total - std::min(body, cap_) + body;
    const int cap = whole > room ? std::max(0, body - (whole - room)) : QWIDGETSIZE_MAX;
    if (cap == cap_) return true;
    cap_ = cap;
    setVerticalScrollBarPolicy(cap == QWIDGETSIZE_MAX ? Qt::ScrollBarAlwaysOff
                                                      : Qt::ScrollBarAsNeeded);
    updateGeometry();
    return false;
}

bool BodyScroll::hasHeightForWidth() const {
    return widget() && widget()->hasHeightForWidth();
}

int BodyScroll::heightForWidth(int width) const {
    return widget() ? std::min(widget()->heightForWidth(width), cap_) : 0;
}

QSize BodyScroll::sizeHint() const {
    return held(widget() ? widget()->sizeHint() : QSize());
}

QSize BodyScroll::minimumSizeHint() const {
    return held(widget() ? widget()->minimumSizeHint() : QSize());
}

bool BodyScroll::eventFilter(QObject* watched, QEvent* event) {
    // The body's new height reaches the dialog's layout, as if the body sat in it.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

// Without a body the invalid size stays invalid, as its height of -1 is below the cap.
QSize BodyScroll::held(QSize size) const {
    return {size.width(), std::min(size.height(), cap_)};
}

}  // namespace velmo::ui::kit
