#pragma once

// The users of every database of a MongoDB server: searched as typed, reloaded in the background,
// created, their roles edited and passwords changed in dialogs, and deleted after a confirmation.
// Every change is refused on a read-only connection. The rows are a model drawn by a view, so
// thousands of users list and filter at once; each row's three action buttons are placed as the
// row comes near the page's visible part.

#include <QAbstractTableModel>
#include <QFont>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/driver.h"
#include "db/mongo/admin/users.h"
#include "ui/kit/background_task.h"
#include "ui/kit/toast.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::mongo_admin {

// The row buttons, in their order at the row's end.
enum class UserAction : std::uint8_t { EditRoles, ChangePassword, Delete };

// The shown users: those matching the search, in the listing's order.
class MongoUsersModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { kUser, kDatabase, kRoles, kMechanisms, kActions, kColumns };

    explicit MongoUsersModel(QObject* parent = nullptr);
    // A new listing: each user's searchable texts are lower-cased once, here.
    void set_users(std::vector<db::mongo::admin::MongoUserInfo> users);
    // Shows the users matching `search` (trimmed and lower-cased as user_matches does).
    void set_search(std::string_view search);
    // The header and the cells drawn again in the interface language now in use.
    void retranslate();

    const std::vector<db::mongo::admin::MongoUserInfo>& users() const { return users_; }
    const db::mongo::admin::MongoUserInfo& shown(int row) const {
        return users_[shown_[static_cast<std::size_t>(row)]];
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void refilter();

    std::vector<db::mongo::admin::MongoUserInfo> users_;
    std::vector<std::vector<std::string>>
        lowered_;  // per user: user, db, mechanisms, role/db pairs
    std::vector<std::size_t> shown_;
    std::string needle_;
    QFont mono_;
    QFont small_;  // the mechanisms, 0.75 rem
};

class MongoUsersTab : public QWidget {
    Q_OBJECT

  public:
    // `read_only` is asked afresh at every action and drawing.
    MongoUsersTab(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                  std::function<bool()> read_only, QWidget* parent = nullptr);

    void reload();
    void open_create_user();
    void open_edit_roles(const db::mongo::admin::MongoUserInfo& user);
    void open_change_password(const db::mongo::admin::MongoUserInfo& user);
    void delete_user(const db::mongo::admin::MongoUserInfo& user);
    // What a click on a row's button does (the button is disabled while read-only).
    void run_action(int row, UserAction action);

    const std::vector<db::mongo::admin::MongoUserInfo>& users() const { return model_->users(); }
    const std::shared_ptr<db::driver::Driver>& driver() const { return driver_; }
    const std::optional<std::string>& error() const { return error_; }
    bool loading() const { return loading_; }
    bool read_only() const { return read_only_ && read_only_(); }
    QLineEdit* search() const { return search_; }
    QTableView* table() const { return table_; }
    MongoUsersModel* model() const { return model_; }
    QLabel* count() const { return count_; }
    kit::Button* new_user_button() const { return new_user_; }
    kit::Button* refresh_button() const { return refresh_; }
    // A row's button ("edit-roles-0", "change-pwd-0", "delete-user-0"), null when not placed:
    // only rows in sight and two beyond each edge have theirs for sure, and none a screen away
    // but the focused one.
    QPushButton* row_button(int row, UserAction action) const;

    // Every notification the tab shows (kind as kit::ToastKind), also pushed to the window.
    void notify(kit::ToastKind kind, const QString& text);

  signals:
    void notified(kit::ToastKind kind, const QString& text);
    void applied();

  private:
    // A read-only connection refuses the action with its own warning.
    bool refused(const char* text_key);
    void repaint_tab();
    // The shown rows changed: their buttons are dropped and those near the visible part placed.
    void reset_row_buttons();
    // The theme or language changed: the placed buttons are made again.
    void restyle_row_buttons();
    void place_visible_buttons();
    void drop_far_buttons(int first, int last);
    void place_row_buttons(int row);
    std::pair<int, std::size_t> focused_button() const;
    // Before the rows go: the focused row button, if any, is remembered for after the reset.
    void remember_focus();
    void restore_focus();
    // The focus is nowhere, or on what the rows' reset let go of (the list, its scroller).
    bool focus_lost() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<db::driver::Driver> driver_;
    std::string connection_id_;
    std::function<bool()> read_only_;
    std::optional<std::string> error_;
    bool loading_ = false;
    kit::TaskSlot load_;
    MongoUsersModel* model_;
    QLineEdit* search_;
    QLabel* count_;
    kit::Button* new_user_;
    kit::Button* refresh_;
    QLabel* error_box_;
    QTableView* table_;
    QScrollArea* scroll_;
    // Per shown row, its buttons in kActionsInOrder's order; null until placed.
    std::vector<std::array<kit::Button*, 3>> buttons_;
    // The row and button that had the focus when the rows were last listed anew; row -1: none.
    std::pair<int, std::size_t> refocus_{-1, 0};
    // Refresh had the focus; disabled while loading, it gives it up until the load ends.
    bool refocus_refresh_ = false;
};

}  // namespace velmo::ui::content::mongo_admin
