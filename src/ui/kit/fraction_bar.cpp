/*
 * Paints a rounded track and, over it, a fill whose width is the track's width times the stored
 * fraction. set_fraction stores the value as given; fill_width turns it into pixels and paintEvent
 * draws from that. The height is in rem, so a theme change sets it anew.
 */
#include "ui/kit/fraction_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

FractionBar::FractionBar(float fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
    setFixedHeight(rem_px(0.375));
    connect(&Theme::global(), &Theme::changed, this, [this] {
        setFixedHeight(rem_px(0.375));
        // The colours may change while the height stays the same, and setting an equal height
        // repaints nothing.
        update();
    });
}

void FractionBar::set_fraction(float fraction) {
    fraction_ = fraction;
    update();
}

int FractionBar::fill_width() const {
    // Zero, negative, infinite and NaN fractions mean no fill. Otherwise a 200 px track gives 50
    // at 0.25, and 300 at 1.5, which the clip in paintEvent cuts at the track's end.
    if (!std::isfinite(fraction_) || fraction_ <= 0) return 0;
    return static_cast<int>(std::lround(width() * static_cast<double>(fraction_)));
}

QSize FractionBar::sizeHint() const {
    return {0, rem_px(0.375)};
}

void FractionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Theme& theme = Theme::global();
    const qreal radius = height() / 2.0;
    painter.setBrush(theme.color("muted.background"));
    painter.drawRoundedRect(rect(), radius, radius);
    const int fill = fill_width();
    if (fill <= 0) return;
    // The fill is drawn inside the track's rounded outline, like a child that the track clips.
    QPainterPath track;
    track.addRoundedRect(rect(), radius, radius);
    painter.setClipPath(track);
    painter.setBrush(theme.color("primary.background"));
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
}

FractionBar* fraction_bar(float fraction, QWidget* parent) {
    return new FractionBar(fraction, parent);
}

}  // namespace velmo::ui::kit
