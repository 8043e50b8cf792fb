/*
 * Builds the New User dialog around a name input and hands it, with a snapshot of the listed
 * names, to a callback that fills in the rest. The name check compares against such a snapshot, so
 * it needs no server call.
 */
#include "ui/redis_acl/new_user_opener.h"

#include <algorithm>

#include "lib/i18n.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"

namespace velmo::ui::redis_acl {

kit::Dialog* open_new_user_dialog(QWidget* window, QWidget* view, bool read_only,
                                  const std::vector<std::string>& listed_names,
                                  const NewUserDialogContent& content) {
    // Leaves before any widget is created, so a null answer has nothing to clean up.
    if (read_only) return nullptr;
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("acl-new-user-dialog");
    auto* name = new QLineEdit(dialog);
    name->setObjectName("acl-new-user-name");
    name->setPlaceholderText(kit::tr("redis.acl_tab.acl_username_label"));
    NewUserDialogState state{listed_names, QPointer<QWidget>(view), QPointer<QLineEdit>(name)};
    // The content runs before the dialog opens, so the dialog appears already filled. An empty
    // callback is skipped, since calling it would throw.
    if (content) content(*dialog, std::move(state));
    dialog->open();
    // The name is all the dialog asks for, so typing starts there.
    name->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QLineEdit* placeholder_input(const QString& placeholder, QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setPlaceholderText(QString(placeholder));
    return input;
}

// With "bob" listed, "bob" gives the message while "Bob" gives none.
std::optional<std::string> taken_name_message(const std::vector<std::string>& existing_names,
                                              const std::string& name) {
    if (std::find(existing_names.begin(), existing_names.end(), name) == existing_names.end())
        return std::nullopt;
    return lib::i18n::t("redis.acl_rules.user_already_exists", {{"name", name}});
}

}  // namespace velmo::ui::redis_acl
