#pragma once

// The General page of the users tab, in cards: the account (name, host, the engine's sign-in
// details, switches and notices), the password, and per engine the limits and the role attributes.
// Each editable row has a dot while it differs from the loaded account (a new PostgreSQL role is
// compared with the server's defaults for a new role), and an input that does not parse shows its
// message under it. It fills its inputs from the edited copy and reads them back into it. An
// engine's own rows and cards are made when an account of that engine is first filled or drawn.

#include <QScrollArea>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/users_tab/account_model.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::content::users_tab {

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
    void render(const std::optional<UserDialect>& dialect, const std::optional<UserState>& loaded,
                const UserState& edited, bool editable,
                const std::map<std::string, std::string>& field_errors);
    // The typed password; empty while the account has no password card (a role, a database user).
    std::string password() const;
    // The typed password goes without being copied anywhere.
    void clear_password();

    QLineEdit* name_input() const { return name_.input; }
    QLineEdit* host_input() const { return host_.input; }
    QLineEdit* password_input() const { return password_; }
    // These are null until an account of their engine has been shown.
    QLineEdit* limit_input(int index) const {
        const auto at = static_cast<std::size_t>(index);
        return at < limits_.size() ? limits_[at].input : nullptr;
    }
    QLineEdit* connection_limit_input() const { return connection_limit_.input; }
    QLineEdit* valid_until_input() const { return valid_until_.input; }
    QLineEdit* default_database_input() const { return default_database_.input; }
    QCheckBox* attribute_box(const QString& id) const;
    bool password_card_shown() const { return password_shown_; }

  signals:
    // The user changed the text of an input.
    void inputs_edited();
    // The user ticked or cleared an attribute box.
    void attribute_toggled(const AttributeFlag& flag, bool checked);

  private:
    struct Attribute;
    // The engines' own parts, in the order of AccountAttributes and of the page.
    enum class Part : std::uint8_t { MySql, Postgres, ClickHouse, SqlServer };
    // A labelled input with its dot and, under it, the message of its field.
    struct FieldRow {
        QWidget* row = nullptr;
        QLabel* dot = nullptr;
        QLabel* label = nullptr;
        QLineEdit* input = nullptr;
        QLabel* error = nullptr;
        const char* error_key = nullptr;
    };
    // A value shown without an editor.
    struct ValueRow {
        QWidget* row = nullptr;
        QLabel* value = nullptr;
    };

    FieldRow add_field(QVBoxLayout* rows, const char* object_name, const char* label_key,
                       const char* placeholder_key, const char* error_key);
    QLineEdit* make_input(const char* object_name, const char* placeholder_key, QWidget* parent);
    ValueRow add_value(QVBoxLayout* rows, const char* id, const char* label_key);
    QLabel* add_notice(QVBoxLayout* rows);
    Attribute& add_box(QVBoxLayout* rows, const char* id, const char* label_key,
                       AttributeFlag flag);
    void show_field(FieldRow& field, bool shown, bool modified, bool editable,
                    const std::map<std::string, std::string>& field_errors);
    void ensure_part(Part part);
    // A row of the account card goes where its engine's rows are being put, else at the end.
    void put(QVBoxLayout* rows, QWidget* row);
    void chain_focus();

    bool filling_ = false;
    bool password_shown_ = false;
    QWidget* page_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* account_rows_ = nullptr;
    int account_at_ = -1;  // where put() inserts while an engine's rows are made
    std::array<bool, 4> built_{};
    std::array<int, 4> account_rows_added_{};
    std::array<int, 4> cards_added_{};
    QFrame* account_card_ = nullptr;
    QFrame* password_card_ = nullptr;
    QFrame* mysql_limits_card_ = nullptr;
    QFrame* attributes_card_ = nullptr;
    QFrame* pg_limits_card_ = nullptr;
    FieldRow name_;
    FieldRow host_;
    ValueRow auth_plugin_;
    QLabel* predefined_notice_ = nullptr;
    QLabel* config_notice_ = nullptr;
    ValueRow auth_method_;
    ValueRow allowed_hosts_;
    ValueRow storage_;
    ValueRow principal_type_;
    FieldRow default_database_;
    QLabel* database_user_notice_ = nullptr;
    QWidget* password_row_ = nullptr;
    QLabel* password_dot_ = nullptr;
    QLineEdit* password_ = nullptr;
    std::vector<FieldRow> limits_;
    FieldRow connection_limit_;
    FieldRow valid_until_;
    std::vector<std::unique_ptr<Attribute>> attributes_;
};

}  // namespace velmo::ui::content::users_tab
