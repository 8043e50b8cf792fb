#pragma once

// The New Key dialog: a name, one of six types with the first content it needs, an optional
// expiry. It writes nothing over an existing key: the driver checks and writes in one guarded
// transaction. After a create it closes and hands the new key's name to its callback.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/redis/kv_driver.h"
#include "ui/kit/dialog.h"
#include "ui/kit/segmented.h"
#include "ui/redis/new_key_form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmo::ui::redis::new_key_dialog {

class NewKeyDialog : public kit::Dialog {
    Q_OBJECT

  public:
    NewKeyDialog(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver, std::uint32_t db,
                 std::optional<std::string> prefix,
                 std::function<void(const std::string& key)> on_created);

    void set_type(NewKeyType type);
    NewKeyType type() const { return type_; }
    // The Create button: checks the texts, then creates in the background.
    void create();
    bool creating() const { return creating_; }
    QString message() const;

    QLineEdit* name_input() const { return name_; }
    QLineEdit* ttl_input() const { return ttl_; }
    QPlainTextEdit* value_input() const { return value_; }
    QLineEdit* field_input() const { return field_; }
    QLineEdit* member_input() const { return member_; }
    QLineEdit* score_input() const { return score_; }
    QLineEdit* entry_id_input() const { return entry_id_; }

  private:
    void show_rows();
    void set_message(const QString& text);
    NewKeyTexts texts() const;

    std::shared_ptr<db::redis::KvDriver> driver_;
    std::uint32_t db_ = 0;
    std::function<void(const std::string&)> on_created_;
    NewKeyType type_ = NewKeyType::String;
    bool creating_ = false;
    bool created_ = false;
    QLineEdit* name_ = nullptr;
    QLineEdit* ttl_ = nullptr;
    QPlainTextEdit* value_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLineEdit* member_ = nullptr;
    QLineEdit* score_ = nullptr;
    QLineEdit* entry_id_ = nullptr;
    QWidget* value_row_ = nullptr;
    QLabel* value_label_ = nullptr;
    QWidget* field_row_ = nullptr;
    QWidget* member_row_ = nullptr;
    QWidget* score_row_ = nullptr;
    QWidget* entry_id_row_ = nullptr;
    QLabel* member_label_ = nullptr;
    QLabel* message_ = nullptr;
    kit::SegmentedStrip* types_ = nullptr;
};

// Opens the dialog in `window` and hands it back (it deletes itself when closed).
NewKeyDialog* open_new_key_dialog(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver,
                                  std::uint32_t db, std::optional<std::string> prefix,
                                  std::function<void(const std::string& key)> on_created);

}  // namespace velmo::ui::redis::new_key_dialog
