/*
 * Rebuilds the list state whenever the connection list or the filter changes, then emits
 * rows_changed, so receivers already find the new rows.
 */
#include "ui/welcome/list/shown_rows.h"

namespace velmo::ui::welcome::list {

ShownRows::ShownRows(connection_list::ConnectionList* list, QObject* parent)
    : QObject(parent), list_(list) {
    if (list_) connect(list_, &connection_list::ConnectionList::changed, this, &ShownRows::refresh);
    state_.set_rows(list_ ? list_->rows(filter_) : std::vector<ConnectionListRow>{});
}

void ShownRows::set_filter(ConnectionListFilter filter) {
    filter_ = std::move(filter);
    refresh();
}

void ShownRows::refresh() {
    // Without a connection list the rows are simply empty.
    state_.set_rows(list_ ? list_->rows(filter_) : std::vector<ConnectionListRow>{});
    emit rows_changed();
}

}  // namespace velmo::ui::welcome::list
