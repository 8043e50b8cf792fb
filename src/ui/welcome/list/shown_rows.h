#pragma once

// What the welcome list shows for its filter, apart from the widget that paints it: the window
// answers for its rows (which page shows, the n-th connection, the selection) before that widget
// is built, and the widget paints from here once it is.

#include <QObject>

#include "ui/welcome/connection_list/connection_list.h"
#include "ui/welcome/list/list_state.h"

namespace velmo::ui::welcome::list {

class ShownRows : public QObject {
    Q_OBJECT

  public:
    // Follows the list's changes; its rows are current from the start.
    explicit ShownRows(connection_list::ConnectionList* list, QObject* parent = nullptr);

    connection_list::ConnectionList* connection_list() const { return list_; }
    const ConnectionListFilter& filter() const { return filter_; }
    void set_filter(ConnectionListFilter filter);

    const ListState& state() const { return state_; }
    ListState& state() { return state_; }

    // Rebuilds the rows from the list and tells the painter.
    void refresh();

  signals:
    void rows_changed();

  private:
    connection_list::ConnectionList* list_;
    ConnectionListFilter filter_;
    ListState state_;
};

}  // namespace velmo::ui::welcome::list
