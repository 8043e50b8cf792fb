/*
 * Draws the loader icon turned by an angle that a timer advances. The timer runs only between
 * showEvent and hideEvent, so a hidden spinner wakes nothing, and the angle goes on from where it
 * stopped.
 */
#include "ui/kit/spinner.h"

#include <QPainter>

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

namespace {

// 18 degrees every 40 ms: one turn in 0.8 s.
constexpr int kStepMs = 40;
constexpr int kStepDegrees = 18;

}  // namespace

Spinner::Spinner(int size_px, QWidget* parent) : QWidget(parent), size_(size_px) {
    setFixedSize(size_px, size_px);
    setObjectName("spinner");
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Stays within 0 to 342: 342 + 18 is 360, which wraps to 0.
        angle_ = (angle_ + kStepDegrees) % 360;
        update();
    });
}

void Spinner::set_size_px(int size_px) {
    size_ = size_px;
    setFixedSize(size_px, size_px);
    update();
}

void Spinner::showEvent(QShowEvent* /*event*/) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* /*event*/) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the centre for the turn and back after it; otherwise the icon would
    // swing about its top left corner.
    painter.translate(size_ / 2.0, size_ / 2.0);
    painter.rotate(angle_);
    painter.translate(-size_ / 2.0, -size_ / 2.0);
    painter.drawPixmap(
        0, 0, icon_pixmap("icons/loader.svg", Theme::global().color("muted.foreground"), size_));
}

}  // namespace velmo::ui::kit
