#include "ui/redis/key_tab/key_grid_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <algorithm>

#include "ui/appearance/grid_colors.h"
#include "ui/redis/key_tab/key_grid.h"

namespace velmo::ui::redis::key_tab {

void KeyGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* view = cell.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    if (cell.backgroundBrush.style() == Qt::NoBrush) {
        QStyledItemDelegate::paint(painter, option, index);
    } else {
        // A staged row keeps its tint while selected. The view has already drawn the selection
        // panel under the cell and the tints are translucent, so they go over the plain base.
        cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        painter->fillRect(cell.rect, cell.palette.brush(QPalette::Base));
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
    }
    if (!index.data(KeyGridModel::kStruckRole).toBool() || cell.text.isEmpty()) return;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    const QFontMetrics metrics(cell.font);
    const int width = std::min(text.width(), metrics.horizontalAdvance(cell.text));
    const int left =
        cell.displayAlignment & Qt::AlignRight ? text.right() - width + 1 : text.left();
    const int y = text.center().y();
    painter->save();
    painter->setPen(QPen(appearance::GridColors::current().deleted, 1));
    painter->drawLine(left, y, left + width - 1, y);
    painter->restore();
}

}  // namespace velmo::ui::redis::key_tab
