#pragma once

// How a row of the Privileges page's scope list is drawn: the changed dot, the scope's title over
// its kind in smaller muted text, and at the right the number of staged grants on it when there
// are any.

#include "ui/content/users_tab/side_row_delegate.h"

namespace velmo::ui::content::users_tab {

// The item data the delegate reads besides the title (the display text).
inline constexpr int kScopeKindRole = Qt::UserRole + 1;
inline constexpr int kScopeCountRole = Qt::UserRole + 2;
// Qt::UserRole holds whether the scope's grants differ from the loaded ones.

// Its rows draw their own parts over the side list's row background.
class ScopeRowDelegate : public SideRowDelegate {
  public:
    using SideRowDelegate::SideRowDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmo::ui::content::users_tab
