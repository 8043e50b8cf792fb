#pragma once

// The users of every database of a MongoDB server: searched as typed, reloaded in the
// background, and deleted after a confirmation with dropUser. Creating users and editing their
// roles and passwords are not offered here yet.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/mongo/admin/users.h"
#include "ui/kit/background_task.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::mongo_admin {

class MongoUsersTab : public QWidget {
    Q_OBJECT

  public:
    // `read_only` is asked afresh at every action and drawing.
    MongoUsersTab(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                  std::function<bool()> read_only, QWidget* parent = nullptr);

    void reload();
    void delete_user(const db::mongo::admin::MongoUserInfo& user);
    const std::vector<db::mongo::admin::MongoUserInfo>& users() const { return users_; }
    const std::optional<std::string>& error() const { return error_; }
    bool loading() const { return loading_; }
    QLineEdit* search() const { return search_; }
    QTableWidget* table() const { return table_; }
    QLabel* count() const { return count_; }
    kit::Button* refresh_button() const { return refresh_; }

  signals:
    // Every notification the tab shows (kind as kit::ToastKind), also pushed to the window.
    void notified(int kind, const QString& text);
    void applied();

  private:
    void notify(int kind, const QString& text);
    void repaint_tab();

    std::shared_ptr<db::driver::Driver> driver_;
    std::string connection_id_;
    std::function<bool()> read_only_;
    std::vector<db::mongo::admin::MongoUserInfo> users_;
    std::optional<std::string> error_;
    bool loading_ = false;
    kit::TaskSlot load_;
    QLineEdit* search_;
    QLabel* count_;
    kit::Button* refresh_;
    QLabel* error_box_;
    QTableWidget* table_;
};

}  // namespace velmo::ui::content::mongo_admin
