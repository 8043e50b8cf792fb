#include "ui/redis/key_tree_view.h"

#include <QPainter>

#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_tree_model.h"

namespace velmo::ui::redis::key_browser {

void KeyTreeView::drawBranches(QPainter* painter, const QRect& rect,
                               const QModelIndex& index) const {
    // The row behind is already painted; in place of the style's triangle a folder gets the
    // chevron.
    if (!index.data(KeyTreeModel::IsFolderRole).toBool()) return;
    // As large as the row icons, centred on the last indent step.
    const int size = kit::rem_px(0.875);
    const int step = indentation();
    const int left = (isRightToLeft() ? rect.left() : rect.right() + 1 - step) + (step - size) / 2;
    const QPixmap mark =
        kit::icon_pixmap(isExpanded(index) ? "icons/chevron-down.svg" : "icons/chevron-right.svg",
                         kit::Theme::global().color(kRowIconColor), size);
    painter->drawPixmap(left, rect.top() + (rect.height() - size) / 2, mark);
}

}  // namespace velmo::ui::redis::key_browser
