#pragma once

// What the Redis ACL users view hands its New User dialog and its password form: a fresh
// user-name input with its placeholder and the names listed when the dialog opened, and inputs
// that show a placeholder. Neither talks to the server.

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::redis_acl {

// What the dialog's content receives; it owns the snapshot until the dialog closes.
struct NewUserDialogState {
    std::vector<std::string> existing_names;  // as listed, byte for byte
    QPointer<QWidget> view;                   // does not keep the view alive
    QPointer<QLineEdit> name_input;
};

// Fills the opened dialog (the ACL view's new-user content) from the state.
using NewUserDialogContent = std::function<void(kit::Dialog& dialog, NewUserDialogState state)>;

// The New User button: nothing while `read_only`, else one dialog in `window` with a new, empty
// user-name input ("User Name") and a copy of the listed names. Answers the dialog, or null.
kit::Dialog* open_new_user_dialog(QWidget* window, QWidget* view, bool read_only,
                                  const std::vector<std::string>& listed_names,
                                  const NewUserDialogContent& content);

// A new empty single-line input showing `placeholder` (copied).
QLineEdit* placeholder_input(const QString& placeholder, QWidget* parent);

// An exact, case-sensitive match with a listed name: "User %{name} already exists".
std::optional<std::string> taken_name_message(const std::vector<std::string>& existing_names,
                                              const std::string& name);

}  // namespace velmo::ui::redis_acl
