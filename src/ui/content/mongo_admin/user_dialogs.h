#pragma once

// The MongoDB users tab's dialogs: New MongoDB User (createUser), Edit User Roles (updateUser with
// the whole role list) and Change User Password (updateUser with pwd). Each command's shell text
// goes to the statement log first, never with a password. A dialog applies its outcome only while
// it is open: success reloads the tab, tells it and closes; failure shows in the dialog. The quick-
// add role names come from the server (rolesInfo with built-in roles).

#include <QPointer>
#include <QWidget>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/mongo/admin/users.h"
#include "db/mongo/client_pool.h"
#include "ui/content/mongo_admin/user_checks.h"
#include "ui/kit/dialog.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::content::mongo_admin {

class MongoUsersTab;

// Writes `log_text` to the driver's statement log (unless it may hold a secret), then runs the
// command on the driver's client; the driver's absence or the command's error as display text.
std::expected<void, std::string> run_logged(
    const std::shared_ptr<db::driver::Driver>& driver, const std::string& log_text,
    const std::function<std::expected<void, db::driver::DbError>(const db::mongo::ClientPool&)>&
        command);

// The granted roles as removable chips, the quick-add buttons of a database's role names and the
// typed role@db row; the edited list lives here. The dialog places the three parts.
class RoleEditor : public QObject {
    Q_OBJECT

  public:
    struct Ids {
        const char* remove_prefix;   // "remove-create-role" → "remove-create-role-0"
        const char* quick_prefix;    // "role-chip" → "role-chip-read"
        const char* add_button;      // "add-custom-role"
        const char* empty_text_key;  // "admin.mongo_users_tab.no_roles_added"
    };
    // `default_db` is read at each add; `error` is the dialog's error line, `changed` redraws it.
    RoleEditor(Ids ids, std::vector<RoleEntry> roles, std::function<std::string()> default_db,
               std::optional<std::string>* error, std::function<void()> changed, QWidget* parent);

    QWidget* chips() const { return chips_; }
    QWidget* quick_add() const { return quick_; }
    QWidget* typed_row() const { return typed_; }
    QLineEdit* role_input() const { return input_; }
    kit::Button* add_button() const { return add_; }

    const std::vector<RoleEntry>& roles() const { return roles_; }
    const std::vector<std::string>& role_names() const { return names_; }
    void set_role_names(std::vector<std::string> names);
    // A quick-add click or a typed entry; true when something changed.
    bool add(std::string_view text);
    void remove_at(std::size_t index);
    // The "+ Add" button: blanks only change nothing; otherwise the text is added and the input
    // emptied, also when it was refused or already listed.
    void add_typed();
    void redraw();

  private:
    Ids ids_;
    std::vector<RoleEntry> roles_;
    std::vector<std::string> names_;
    std::function<std::string()> default_db_;
    std::optional<std::string>* error_;
    std::function<void()> changed_;
    QWidget* chips_;
    QWidget* quick_;
    QWidget* quick_buttons_;
    QWidget* typed_;
    QLineEdit* input_;
    kit::Button* add_;
};

// What the three dialogs share: the tab and window they answer to, the error box, the busy flag
// and the outcome rule.
class UserDialog : public QWidget {
    Q_OBJECT

  public:
    UserDialog(MongoUsersTab* tab, kit::Dialog* dialog, const char* id);

    kit::Dialog* dialog() const { return dialog_; }
    QLabel* error_box() const { return error_box_; }
    const std::optional<std::string>& error() const { return error_; }
    bool busy() const { return busy_; }

  signals:
    // A rolesInfo answer arrived for `db`; `applied` when it was the one the dialog still wanted.
    void role_names_answered(const QString& db, bool applied);
    // The command's outcome was applied (not sent when the dialog had closed).
    void finished(bool ok);

  protected:
    void redraw_error();
    virtual void redraw_busy() = 0;
    // Runs the command in the background; on success reloads the tab, tells `success_text` and
    // closes, else shows the error.
    void run_command(std::function<std::expected<void, std::string>()> job,
                     const QString& success_text);
    // Lists `db`'s role names in the background; `wanted` decides at the answer whether it still
    // applies (the database typed since then may be another one).
    void load_role_names(RoleEditor* editor, const std::string& db,
                         std::function<bool(const std::string&)> wanted);

    QPointer<MongoUsersTab> tab_;
    QPointer<QWidget> window_;
    std::shared_ptr<db::driver::Driver> driver_;
    QPointer<kit::Dialog> dialog_;
    std::optional<std::string> error_;
    bool busy_ = false;
    QVBoxLayout* column_;
    QLabel* error_box_;
};

class CreateUserDialog : public UserDialog {
    Q_OBJECT

  public:
    CreateUserDialog(MongoUsersTab* tab, kit::Dialog* dialog);

    QLineEdit* auth_db_input() const { return auth_db_; }
    QLineEdit* user_name_input() const { return user_name_; }
    QLineEdit* password_input() const { return password_; }
    RoleEditor* roles() const { return roles_; }
    void submit();

  private:
    void redraw_busy() override;
    void reload_role_names();

    QLineEdit* auth_db_;
    QLineEdit* user_name_;
    QLineEdit* password_;
    RoleEditor* roles_;
};

class EditRolesDialog : public UserDialog {
    Q_OBJECT

  public:
    EditRolesDialog(MongoUsersTab* tab, kit::Dialog* dialog, db::mongo::admin::MongoUserInfo user);

    RoleEditor* roles() const { return roles_; }
    void save();

  private:
    void redraw_busy() override;

    db::mongo::admin::MongoUserInfo user_;
    RoleEditor* roles_;
};

class ChangePasswordDialog : public UserDialog {
    Q_OBJECT

  public:
    ChangePasswordDialog(MongoUsersTab* tab, kit::Dialog* dialog,
                         db::mongo::admin::MongoUserInfo user);

    QLineEdit* password_input() const { return password_; }
    void submit();

  private:
    void redraw_busy() override;

    db::mongo::admin::MongoUserInfo user_;
    QLineEdit* password_;
};

// Open the dialog in the tab's window; the tab has already refused a read-only connection.
CreateUserDialog* open_create_user_dialog(MongoUsersTab* tab);
EditRolesDialog* open_edit_roles_dialog(MongoUsersTab* tab,
                                        const db::mongo::admin::MongoUserInfo& user);
ChangePasswordDialog* open_change_password_dialog(MongoUsersTab* tab,
                                                  const db::mongo::admin::MongoUserInfo& user);

}  // namespace velmo::ui::content::mongo_admin
