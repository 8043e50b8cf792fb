/*
 * Wraps the server status widget and the users widget as tabs of the content view. Each
 * constructor moves the driver and connection id into one inner widget and stretches it over the
 * whole view, and refresh() is passed on to that widget.
 */
#include "ui/content/mongo_admin/mongo_server_view.h"

#include <QVBoxLayout>

#include "ui/content/mongo_admin/server_status_tab.h"
#include "ui/content/mongo_admin/users_tab.h"

namespace velmo::ui::content {

MongoServerView::MongoServerView(std::shared_ptr<db::driver::Driver> driver,
                                 std::string connection_id, QWidget* parent)
    : TabView(parent),
      tab_(new mongo_admin::MongoServerTab(std::move(driver), std::move(connection_id), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab_);
}

void MongoServerView::refresh() {
    tab_->refresh();
}

MongoUsersView::MongoUsersView(std::shared_ptr<db::driver::Driver> driver,
                               std::string connection_id, std::function<bool()> read_only,
                               QWidget* parent)
    : TabView(parent),
      tab_(new mongo_admin::MongoUsersTab(std::move(driver), std::move(connection_id),
                                          std::move(read_only), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab_);
}

void MongoUsersView::refresh() {
    // The users widget calls its loading step reload().
    tab_->reload();
}

}  // namespace velmo::ui::content
