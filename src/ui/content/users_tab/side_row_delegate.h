#pragma once

// How a row of the users tab's side lists (the scopes of the Privileges page, the groups of the
// Defaults page) is drawn: padded, its corners rounded with the theme's radius, in the list
// highlight colour when selected and in that colour at 60 % while under the pointer (lighter, also
// on the selected row); a row with a background brush (a changed one) shows it when neither.

#include <QStyledItemDelegate>

class QListWidget;

namespace velmo::ui::content::users_tab {

class SideRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The background, then the display text on one line, cut with "…".
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  protected:
    static void paint_row_background(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index);
    // The row inside its paddings.
    static QRect content_rect(const QStyleOptionViewItem& option);
    static QColor text_color(const QStyleOptionViewItem& option);
};

// Makes `list` draw its rows so, the hover shade included.
void use_side_rows(QListWidget* list, SideRowDelegate* delegate);

}  // namespace velmo::ui::content::users_tab
