#pragma once

// The General page of the users tab: the account's name, host, password, the engine's limits and
// attribute boxes, each with a dot while it differs from the loaded account, and the message of an
// input that does not parse. It fills its inputs from the edited copy and reads them back into it.

#include <QScrollArea>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/users_tab/account_model.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::content::users_tab {

// One flag of one engine's attributes; null while the account is of another engine.
using AttributeFlag = std::function<bool*(db::driver::AccountAttributes&)>;

class GeneralPage : public QScrollArea {
    Q_OBJECT

  public:
    explicit GeneralPage(QWidget* parent = nullptr);
    ~GeneralPage() override;

    // Sets the inputs from the account without telling of an edit.
    void fill(const UserState& edited);
    // Copies the inputs' texts into the account; a number that does not parse keeps the old value
    // and records a message under its field.
    void read_into(UserState& edited, std::map<std::string, std::string>& field_errors) const;
    void render(const std::optional<UserState>& loaded, const UserState& edited, bool editable,
                const std::map<std::string, std::string>& field_errors);
    std::string password() const;
    // The typed password goes without being copied anywhere.
    void clear_password();

    QLineEdit* name_input() const { return name_; }
    QLineEdit* host_input() const { return host_; }
    QLineEdit* password_input() const { return password_; }
    QLineEdit* limit_input(int index) const { return limits_[static_cast<std::size_t>(index)]; }
    QLineEdit* connection_limit_input() const { return connection_limit_; }
    QLineEdit* valid_until_input() const { return valid_until_; }
    QCheckBox* attribute_box(const QString& id) const;

  signals:
    // The user changed the text of an input.
    void inputs_edited();
    // The user ticked or cleared an attribute box.
    void attribute_toggled(const AttributeFlag& flag, bool checked);

  private:
    struct Attribute;

    QLineEdit* add_input(const char* object_name, const char* label_key,
                         const char* placeholder_key, const char* error_key);
    void add_box(const char* id, const char* label_key, std::size_t variant, AttributeFlag flag,
                 bool drafts_only);

    QVBoxLayout* column_ = nullptr;
    QFormLayout* form_ = nullptr;
    bool filling_ = false;
    QLineEdit* name_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* password_ = nullptr;
    std::vector<QLineEdit*> limits_;
    QLineEdit* connection_limit_ = nullptr;
    QLineEdit* valid_until_ = nullptr;
    QLineEdit* default_database_ = nullptr;
    std::map<QLineEdit*, QWidget*> input_rows_;
    std::map<QLineEdit*, QWidget*> input_labels_;
    std::map<QLineEdit*, QLabel*> input_markers_;
    std::map<std::string, QLabel*> error_labels_;
    std::vector<std::unique_ptr<Attribute>> attributes_;
    QLabel* notice_ = nullptr;
};

}  // namespace velmo::ui::content::users_tab
