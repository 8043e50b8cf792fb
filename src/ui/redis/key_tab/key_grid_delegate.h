#pragma once

// The painter of a key's grid cells: staged tints kept under the selection, deleted rows struck.

#include <QStyledItemDelegate>

namespace velmo::ui::redis::key_tab {

// Draws a cell; a new, deleted or changed cell keeps its staged tint while its row is selected,
// the other rows show the view's own selection. A deleted row's text is struck through with a
// 1 px line in the deleted colour.
class KeyGridDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace velmo::ui::redis::key_tab
