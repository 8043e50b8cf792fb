#pragma once

// A box painted exactly as a style sheet's "background", 1 px solid "border" and "border-radius"
// paint it, so a widget can give up its sheet (and what the sheet costs) without a pixel moving.

#include <QColor>

class QPainter;
class QRect;

namespace velmo::ui::kit {

struct RoundedBox {
    QColor background;  // invalid: no background
    QColor border;      // invalid: "border: none"
    int radius = 0;
};

void paint_rounded_box(QPainter& painter, const QRect& box, const RoundedBox& look);

}  // namespace velmo::ui::kit
