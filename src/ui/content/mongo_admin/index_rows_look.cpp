/*
 * Draws the rows of the index table: the colours and sizes of the property chips, the padding of
 * the cells and the highlight of the selected row. The padding function is shared, so the size
 * hint reserves the same space that painting later takes off again. Colours and radii are read
 * from the global theme when a look is built or a cell is painted.
 */
#include "ui/content/mongo_admin/index_rows_look.h"

#include <QAbstractItemView>
#include <QPainter>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {

kit::BoxLook property_chip_look() {
    const auto& theme = kit::Theme::global();
    kit::BoxLook look;
    look.height_px = 20;
    look.padding_x_rem = 0.375;
    look.radius_px = theme.radius();
    look.font_rem = 0.75;
    look.text = theme.color("muted.foreground");
    look.background = theme.color("muted.background");
    return look;
}

kit::ThemedLabel* property_chip(const QString& text, QWidget* parent) {
    // The label receives the function itself, not a finished look.
    return new kit::ThemedLabel(text, property_chip_look, parent);
}

// With 6 columns, column 0 gets 0.5 rem left and 0.25 rem right, column 5 the reverse, and those
// between 0.25 rem on both sides. A single column gets 0.5 rem on both.
QMargins index_cell_padding(int column, int columns) {
    const int end = kit::rem_px(0.5);
    const int half_gap = kit::rem_px(0.25);
    const int vertical = kit::rem_px(0.375);
    return {column == 0 ? end : half_gap, vertical, column == columns - 1 ? end : half_gap,
            vertical};
}

void IndexRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto& theme = kit::Theme::global();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const int columns = index.model()->columnCount(index.parent());
    if (selected) {
        // One rounded box over the whole row, each cell painting its own part of it.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        QRect row = option.rect;
        // Without a view the box covers just this cell.
        if (view) {
            const QRect first = view->visualRect(index.siblingAtColumn(0));
            const QRect last = view->visualRect(index.siblingAtColumn(columns - 1));
            row.setLeft(first.left());
            row.setRight(last.right());
        }
        painter->save();
        // The box spans the row, so the clip keeps this cell from painting over its neighbours;
        // rounded corners then show at the row's ends alone.
        painter->setClipRect(option.rect);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.color("accent.background"));
        const double radius = theme.radius();
        painter->drawRoundedRect(QRectF(row), radius, radius);
        painter->restore();
    }
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    // With these states cleared the style draws neither its own selection nor a focus frame over
    // the rounded box.
    cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    cell.rect = option.rect.marginsRemoved(index_cell_padding(index.column(), columns));
    // The style now takes the normal text colour, so it is replaced here, after initStyleOption,
    // and overrides an item's own foreground such as the muted one.
    if (selected) cell.palette.setColor(QPalette::Text, theme.color("accent.foreground"));
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

QSize IndexRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QMargins pad = index_cell_padding(index.column(), index.model()->columnCount());
    return QStyledItemDelegate::sizeHint(option, index).grownBy(pad);
}

}  // namespace velmo::ui::content::mongo_admin
