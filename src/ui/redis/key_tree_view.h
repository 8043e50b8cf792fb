#pragma once

// The key browser's tree: a folder row's branch shows the kit's chevron in the row-icon colour,
// pointing down while the folder is open; a key row's branch stays empty, so key labels line up
// with folder labels.

#include <QTreeView>

namespace velmo::ui::redis::key_browser {

class KeyTreeView : public QTreeView {
    Q_OBJECT

  public:
    using QTreeView::QTreeView;

  protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
};

}  // namespace velmo::ui::redis::key_browser
