#include "ui/kit/panel_motion.h"

#include <QGraphicsOpacityEffect>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "ui/kit/sizes.h"

namespace velmo::ui::kit::motion {

namespace {

// Switching the effect off repaints the panel, but not the children that paint an opaque
// background of their own (a scroll area's viewport): Qt takes their last picture as still
// good, and that was the last translucent frame, with what the window drew there before
// showing through.
void repaint_opaque_children(QWidget* panel) {
    for (QWidget* child : panel->findChildren<QWidget*>())
        if (child->autoFillBackground() || child->testAttribute(Qt::WA_OpaquePaintEvent))
            child->update();
}

}  // namespace

MotionSettings motion_settings() {
    // The kit's theme has no motion settings of its own: these are the program's defaults.
    MotionSettings settings;
    settings.curve = QEasingCurve(QEasingCurve::BezierSpline);
    settings.curve.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
    return settings;
}

QPointF enter_offset(EnterFrom from, double p, double distance_px) {
    const double d = (1.0 - std::clamp(p, 0.0, 1.0)) * distance_px;
    switch (from) {
        case EnterFrom::Left:
            return {-d, 0};
        case EnterFrom::Right:
            return {d, 0};
        case EnterFrom::Top:
            return {0, -d};
        case EnterFrom::Bottom:
            return {0, d};
    }
    return {};
}

SuppressedWindows& SuppressedWindows::global() {
    static SuppressedWindows windows;
    return windows;
}

void SuppressedWindows::add(const QWidget* window) {
    windows_.push_back(window);
}

void SuppressedWindows::remove_all(const QWidget* window) {
    std::erase(windows_, window);
}

bool SuppressedWindows::contains(const QWidget* window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void suppress_for_switch(QWidget* window) {
    if (!window) return;
    SuppressedWindows::global().add(window);
    const QWidget* key = window;
    // Two turns of the event loop: panels shown during the switch and its follow-up layout
    // appear in place. The entry goes even when the window has closed meanwhile.
    QTimer::singleShot(0, [key] {
        QTimer::singleShot(0, [key] { SuppressedWindows::global().remove_all(key); });
    });
}

Animated::Animated(QString id, EnterFrom enter_from, QWidget* child, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      enter_from_(enter_from),
      child_(child),
      opacity_(new QGraphicsOpacityEffect(this)) {
    if (child_) {
        child_->setParent(this);
        child_->setGraphicsEffect(opacity_);
        setSizePolicy(child_->sizePolicy());
    }
    opacity_->setOpacity(0);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { set_progress(value.toDouble()); });
}

bool Animated::animating() const {
    return animation_.state() == QAbstractAnimation::Running;
}

QSize Animated::sizeHint() const {
    return child_ ? child_->sizeHint() : QSize();
}

QSize Animated::minimumSizeHint() const {
    return child_ ? child_->minimumSizeHint() : QSize();
}

bool Animated::event(QEvent* event) {
    // The box has no layout of its own: a child that grows or shrinks (a filter bar gaining a
    // row) asks its parent here, and the box passes it on to the layout around it.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        set_progress(progress_);
    }
    return QWidget::event(event);
}

void Animated::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // A panel that appears plays the motion from 0, unless its window asked for none.
    const MotionSettings settings = motion_settings();
    const bool suppressed = SuppressedWindows::global().contains(window());
    animation_.stop();
    if (suppressed || settings.duration_ms <= 0) {
        set_progress(1);
        return;
    }
    animation_.setDuration(settings.duration_ms);
    animation_.setEasingCurve(settings.curve);
    set_progress(0);
    animation_.start();
}

void Animated::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden by its owner (not by a minimised window): no exit motion, and the next appearance
    // starts afresh.
    if (event->spontaneous()) return;
    animation_.stop();
    shown_ = false;
    set_progress(0);
}

void Animated::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    set_progress(progress_);
}

void Animated::set_progress(double p) {
    progress_ = p;
    if (!child_) return;
    opacity_->setOpacity(p);
    const bool fading = opacity_->isEnabled();
    // A settled panel draws without the effect.
    opacity_->setEnabled(p < 1.0);
    if (fading && p >= 1.0) repaint_opaque_children(child_);
    const QPointF offset = enter_offset(enter_from_, p, rem(motion_settings().distance_rem));
    child_->setGeometry(rect().translated(offset.toPoint()));
}

Animated* animated(QString id, EnterFrom enter_from, QWidget* child, QWidget* parent) {
    return new Animated(std::move(id), enter_from, child, parent);
}

}  // namespace velmo::ui::kit::motion
