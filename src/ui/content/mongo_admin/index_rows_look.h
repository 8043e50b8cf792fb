#pragma once

// The look of the index list's rows: padded cells with a gap between them, the selected row on
// the theme's accent colour with rounded corners, and the property labels as small muted chips.

#include <QMargins>
#include <QStyledItemDelegate>

#include "ui/kit/themed_label.h"

namespace velmo::ui::content::mongo_admin {

// One property label (Unique, TTL 3600s, …): 0.75 rem muted text on the muted background.
kit::BoxLook property_chip_look();
kit::ThemedLabel* property_chip(const QString& text, QWidget* parent);

// The padding of a cell: 0.375 rem above and below, 0.5 rem at the row's ends and half the
// 0.5 rem gap on each side between cells.
QMargins index_cell_padding(int column, int columns);

class IndexRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmo::ui::content::mongo_admin
