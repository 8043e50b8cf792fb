#pragma once

// How a row of the object tree is drawn: its indent, chevron and icon, the label in its own font
// and colour, then the muted suffix in its font.

#include <QStyledItemDelegate>

namespace velmo::ui::sidebar {

// The highlight of the row whose menu is open gives way to the selection's.
class RowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmo::ui::sidebar
