#pragma once

// The Form tab of the connection dialog: the identity, file, server, MongoDB and security cards in
// one scrolled column, with the AI access picker on the identity card. The page wires what stays
// inside it (clearing the certificate files); the dialog answers the rest of its buttons.

#include <QScrollArea>
#include <functional>

#include "storage/connection_enums.h"

class QLineEdit;

namespace velmo::ui::approval {
class LevelPicker;
}

namespace velmo::ui::connection_modal {

class FileCard;
class IdentityCard;
class MongoCard;
class SecurityCard;
class ServerCard;

class FormPage : public QScrollArea {
    Q_OBJECT

  public:
    // `editing`: the form edits a saved connection. `ai_access_chosen` gets the level the user
    // picks.
    FormPage(bool editing, std::function<void(storage::AiAccess)> ai_access_chosen,
             QWidget* parent);
    ~FormPage() override;

    IdentityCard* identity = nullptr;
    FileCard* file = nullptr;
    ServerCard* server = nullptr;
    MongoCard* mongo = nullptr;
    SecurityCard* security = nullptr;
    approval::LevelPicker* ai_access = nullptr;

  signals:
    void tag_menu_requested();
    void sign_in_menu_requested();
    // A file for `target`, picked (or created, with `create`) in a file dialog.
    void file_requested(QLineEdit* target, bool create);

  private:
    void wrap_rows_on_a_narrow_display();

    bool wraps_rows_ = false;
    QMetaObject::Connection focus_shown_;
};

}  // namespace velmo::ui::connection_modal
