/*
 * Fades a widget in by driving an opacity effect on it from an animation. A new key restarts the
 * animation, whose ticks pass through `set_value`, which keeps the progress and adds or removes
 * the effect.
 */
#include "ui/kit/enter_fade.h"

#include <QGraphicsOpacityEffect>

#include "ui/kit/panel_motion.h"

namespace velmo::ui::kit::motion {

EnterFade::EnterFade(const QString& name, QWidget* target) : QObject(target), target_(target) {
    setObjectName(name);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { set_value(value.toDouble()); });
}

bool EnterFade::animating() const {
    return animation_.state() == QAbstractAnimation::Running;
}

void EnterFade::show_under(const QString& key) {
    // The key starts out empty, so a first show under an empty key plays no fade.
    if (key == key_) return;
    key_ = key;
    const MotionSettings settings = motion_settings();
    animation_.stop();
    // With no duration the pane settles at once, which also removes the effect of a fade just
    // stopped.
    if (settings.duration_ms <= 0) {
        set_value(1);
        return;
    }
    animation_.setDuration(settings.duration_ms);
    animation_.setEasingCurve(settings.curve);
    // Transparent before the animation starts, so the pane does not flash opaque first.
    set_value(0);
    animation_.start();
}

void EnterFade::set_value(double value) {
    value_ = value;
    if (!target_) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target_->graphicsEffect());
    // A settled pane draws without the effect, which would render it off-screen first.
    if (value >= 1) {
        if (effect) target_->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(target_);
        target_->setGraphicsEffect(effect);
    }
    effect->setOpacity(value);
}

}  // namespace velmo::ui::kit::motion
