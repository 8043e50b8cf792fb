/*
 * Declares two thin tab views, one around the status widget and one around the users widget.
 * Loading and drawing are left to the inner widget, while the view answers the questions the tab
 * host asks: what to save, whether it may close, and how to refresh.
 */
#pragma once

// The content view's tabs of a MongoDB server's status and users; neither is saved with the
// session.

#include <memory>
#include <string>

#include "db/driver/driver.h"
#include "ui/content/tab_kind/tab_view.h"

namespace velmo::ui::content::mongo_admin {
class MongoServerTab;
class MongoUsersTab;
}  // namespace velmo::ui::content::mongo_admin

namespace velmo::ui::content {

class MongoServerView : public TabView {
    Q_OBJECT

  public:
    MongoServerView(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                    QWidget* parent = nullptr);

    std::optional<session_state::TabSession> session_record() const override {
        return std::nullopt;
    }
    // Agrees to close at once, so the callback is dropped without being called.
    bool confirm_close(std::function<void()>) override { return true; }
    void refresh() override;
    mongo_admin::MongoServerTab* server_tab() const { return tab_; }

  private:
    // Set once in the constructor and owned through Qt's parent link; valid as long as this view.
    mongo_admin::MongoServerTab* tab_;
};

class MongoUsersView : public TabView {
    Q_OBJECT

  public:
    MongoUsersView(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                   std::function<bool()> read_only, QWidget* parent = nullptr);

    std::optional<session_state::TabSession> session_record() const override {
        return std::nullopt;
    }
    bool confirm_close(std::function<void()>) override { return true; }
    void refresh() override;
    mongo_admin::MongoUsersTab* users_tab() const { return tab_; }

  private:
    mongo_admin::MongoUsersTab* tab_;
};

}  // namespace velmo::ui::content
