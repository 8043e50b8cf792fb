#pragma once

// A table view shown as the program shows its lists: over `model`, drawn by `delegate` (which it
// takes), whole rows selected, focused.

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QTableView>

namespace velmo::test {

inline void show_table(QTableView& view, QAbstractItemModel& model, QAbstractItemDelegate* delegate,
                       QSize size) {
    view.setModel(&model);
    delegate->setParent(&view);
    view.setItemDelegate(delegate);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.resize(size);
    view.show();
    view.setFocus();
}

}  // namespace velmo::test
