#pragma once

// For delegates that draw their own texts: the view item's background, selection and icon as the
// style draws them, without the text.

#include <QRect>
#include <QStyleOptionViewItem>

class QPainter;

namespace velmo::ui::kit {

// Draws `item` with its text left out and answers the rectangle the text would have taken.
QRect paint_item_frame(QPainter* painter, QStyleOptionViewItem item);

}  // namespace velmo::ui::kit
