/*
 * Works on its own copy of the option, so emptying the text leaves the caller's item alone; one
 * style both draws and measures.
 */
#include "ui/kit/item_frame.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace velmo::ui::kit {

QRect paint_item_frame(QPainter* painter, QStyleOptionViewItem item) {
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    return style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
}

}  // namespace velmo::ui::kit
