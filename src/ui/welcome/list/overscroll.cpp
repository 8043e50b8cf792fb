#include "ui/welcome/list/overscroll.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>
#include <functional>

namespace velmo::ui::welcome::list {

double overscroll_offset(double pushed, double limit) {
    if (limit <= 0) return 0;
    // A rubber band: the first pixels follow the wheel, the rest fade towards the limit.
    const double stretched = limit * (1.0 - std::exp(-std::abs(pushed) / limit));
    return pushed < 0 ? -stretched : stretched;
}

ElasticOverscroll::ElasticOverscroll(QAbstractScrollArea* area, std::function<void(int)> apply)
    : QObject(area), area_(area), apply_(std::move(apply)) {}

// Made at the first push past an end: most lists are never pulled, and the window that shows one
// at start should not pay for an animation it may never run.
void ElasticOverscroll::make_spring() {
    if (spring_) return;
    spring_ = new QVariantAnimation(this);
    spring_->setDuration(kSpringMs);
    spring_->setEasingCurve(QEasingCurve::OutCubic);
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { set_offset(value.toInt()); });
    // The spring starts once the wheel has rested a moment, as a hand lets go.
    release_ = new QTimer(this);
    release_->setSingleShot(true);
    release_->setInterval(90);
    connect(release_, &QTimer::timeout, this, &ElasticOverscroll::spring_back);
}

bool ElasticOverscroll::push(const QWheelEvent& event) {
    const QScrollBar* bar = area_->verticalScrollBar();
    const int delta =
        event.pixelDelta().y() != 0 ? event.pixelDelta().y() : event.angleDelta().y() / 3;
    if (delta == 0) return false;
    const bool past_top = delta > 0 && bar->value() <= bar->minimum();
    const bool past_bottom = delta < 0 && bar->value() >= bar->maximum();
    if (!past_top && !past_bottom) return false;
    make_spring();
    spring_->stop();
    // A push the other way than the current stretch starts afresh.
    if ((pushed_ > 0 && delta < 0) || (pushed_ < 0 && delta > 0)) pushed_ = 0;
    pushed_ += delta;
    set_offset(static_cast<int>(std::lround(overscroll_offset(pushed_, kLimit))));
    release_->start();
    return true;
}

void ElasticOverscroll::set_offset(int offset) {
    if (offset == offset_) return;
    offset_ = offset;
    apply_(offset_);
}

void ElasticOverscroll::spring_back() {
    pushed_ = 0;
    if (offset_ == 0) return;
    spring_->setStartValue(offset_);
    spring_->setEndValue(0);
    spring_->start();
}

}  // namespace velmo::ui::welcome::list
