/*
 * Paints soft layered shadows around a rounded box, and keeps a widget doing so around a target
 * widget. DropShadow is a child of the target's window, so it can paint past the target's edges.
 * Event filters on the target and its ancestors lead to follow(), which places the shadow anew;
 * follow() and paintEvent() must use the same reach(), or the box would not line up with the
 * target.
 */
#include "ui/kit/shadow.h"

#include <QEvent>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velmo::ui::kit {

// The blur drawn as rings that fade outward; close enough to a Gaussian at these sizes.
void paint_shadow(QPainter& painter, const QRectF& box, double radius,
                  std::span<const ShadowLayer> layers) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const auto& layer : layers) {
        // A blur of 8 gives 4 steps that grow the box by -3, -1, 1 and 3 px, each with a quarter
        // of the alpha. A blur of 0 still gets one step, drawn as a sharp shape.
        const int steps = std::max(1, static_cast<int>(std::ceil(layer.blur / 2)));
        const QRectF base = box.translated(0, layer.dy)
                                .adjusted(-layer.spread, -layer.spread, layer.spread, layer.spread);
        for (int i = 0; i < steps; ++i) {
            const double grow = layer.blur * ((i + 0.5) / steps - 0.5);
            QColor shade(0, 0, 0);
            shade.setAlphaF(static_cast<float>(layer.alpha / steps));
            painter.setBrush(shade);
            const double r = std::max(0.0, radius + grow);
            painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), r, r);
        }
    }
    painter.restore();
}

DropShadow::DropShadow(QWidget* target, std::span<const ShadowLayer> layers, double radius)
    : QWidget(target->window()), target_(target), layers_(layers), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // An ancestor's move or resize moves the target without telling it.
    for (QWidget* w = target_; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        if (w->isWindow()) break;
    }
    // The window owns the shadow, so the target's end has to be tied to it by hand.
    connect(target_, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void DropShadow::set_on(bool on) {
    if (on_ == on) return;
    on_ = on;
    follow();
}

// For example, dy 4, blur 12 and spread -2 give 4 + 12 + 0 + 1 = 17; a negative spread does not
// shrink the margin.
int DropShadow::reach() const {
    double most = 0;
    for (const auto& layer : layers_)
        most = std::max(most, std::abs(layer.dy) + layer.blur + std::max(0.0, layer.spread));
    return static_cast<int>(std::ceil(most)) + 1;
}

void DropShadow::follow() {
    const int r = reach();
    const QPoint at = target_->mapTo(parentWidget(), QPoint());
    setGeometry(QRect(at, target_->size()).adjusted(-r, -r, r, r));
    setVisible(on_ && target_->isVisibleTo(parentWidget()));
    if (isVisible()) raise();
    update();
}

bool DropShadow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Positions are relative to the window, so its own move, show or hide shifts nothing;
            // its resize may.
            if (watched == target_ || watched != parentWidget() || event->type() == QEvent::Resize)
                follow();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void DropShadow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int r = reach();
    const QRectF box(rect().adjusted(r, r, -r, -r));
    // Only outside the box: the target's own background stays as it is.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRoundedRect(box, radius_, radius_);
    painter.setClipPath(outside.subtracted(inside));
    paint_shadow(painter, box, radius_, layers_);
}

}  // namespace velmo::ui::kit
