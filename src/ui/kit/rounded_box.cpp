#include "ui/kit/rounded_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace velmo::ui::kit {
namespace {

// The face runs through the middle of the border, so the border's inner half covers its edge.
QPainterPath face(const QRectF& box, qreal r, int border) {
    const qreal half = border / 2.0;
    const qreal side = 2 * r - border;
    QPainterPath path;
    qreal y = box.top() + half;
    path.moveTo(box.left() + r, y);
    path.lineTo(box.right() - r, y);
    qreal x = box.right() - half;
    path.arcTo(x - 2 * r + border, y, side, side, 90, -90);
    path.lineTo(x, box.bottom() - r);
    y = box.bottom() - half;
    path.arcTo(x - 2 * r + border, y - 2 * r + border, side, side, 0, -90);
    path.lineTo(box.left() + r, y);
    x = box.left() + half;
    path.arcTo(x, box.bottom() - 2 * r + half, side, side, 270, -90);
    path.lineTo(x, box.top() + r);
    path.arcTo(x, box.top() + half, side, side, 180, -90);
    path.closeSubpath();
    return path;
}

// Each side is a straight 1 px strip between its corners and two 45-degree arcs, square-capped,
// that meet the next side's arcs at the corner's middle; the sides go bottom, right, left, top,
// since with a translucent colour the overlaps show.
void paint_border(QPainter& painter, const QRectF& box, qreal r, const QColor& colour) {
    const qreal left = box.left();
    const qreal top = box.top();
    const qreal right = box.right();
    const qreal bottom = box.bottom();
    const auto strip = [&](const QRectF& rect) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRect(rect);
    };
    if (r <= 0) {
        strip(QRectF(left, bottom - 1, right - left, 1));
        strip(QRectF(right - 1, top, 1, bottom - top));
        strip(QRectF(left, top, 1, bottom - top));
        strip(QRectF(left, top, right - left, 1));
        return;
    }
    const QPen pen(colour, 1, Qt::SolidLine, Qt::SquareCap);
    const qreal side = 2 * r - 1;
    const auto arcs = [&](const QRectF& first, int first_start, int first_span,
                          const QRectF& second, int second_start, int second_span) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(first, first_start * 16, first_span * 16);
        painter.drawArc(second, second_start * 16, second_span * 16);
    };
    strip(QRectF(left + r, bottom - 1, right - left - 2 * r, 1));
    arcs(QRectF(left + 0.5, bottom - 2 * r + 0.5, side, side), -90, -45,
         QRectF(right - 2 * r + 0.5, bottom - 2 * r + 0.5, side, side), -90, 45);
    strip(QRectF(right - 1, top + r, 1, bottom - top - 2 * r));
    arcs(QRectF(right - 2 * r + 0.5, top + 0.5, side, side), 45, -45,
         QRectF(right - 2 * r + 0.5, bottom - 2 * r + 0.5, side, side), 315, 45);
    strip(QRectF(left, top + r, 1, bottom - top - 2 * r));
    arcs(QRectF(left + 0.5, top + 0.5, side, side), 135, 45,
         QRectF(left + 0.5, bottom - 2 * r + 0.5, side, side), 180, 45);
    strip(QRectF(left + r, top, right - left - 2 * r, 1));
    arcs(QRectF(left + 0.5, top + 0.5, side, side), 135, -45,
         QRectF(right - 2 * r + 0.5, top + 0.5, side, side), 45, 45);
}

}  // namespace

void paint_rounded_box(QPainter& painter, const QRect& box, const RoundedBox& look) {
    const QRectF rect(box);
    // Corners too round for the box are dropped, not shrunk.
    const bool fits = 2 * look.radius <= box.width() && 2 * look.radius <= box.height();
    const qreal r = fits ? look.radius : 0;
    const int border = look.border.isValid() ? 1 : 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.background.isValid()) {
        if (r > 0)
            painter.fillPath(face(rect, r, border), look.background);
        else
            painter.fillRect(rect, look.background);
    }
    if (border > 0) paint_border(painter, rect, r, look.border);
    painter.restore();
}

}  // namespace velmo::ui::kit
