#pragma once

// The parts of the ACL tab: the failure view (the ACL could not be read), the users pane (its
// header and one row per user) and the user editor (on/off, passwords, command, key and channel
// rules, selectors and the message), each drawn from its view of the tab's state.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/redis/acl/acl_views.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::redis::acl {

// A muted, wrapped text, its font scaled by `scale`.
QLabel* muted(const QString& text, QWidget* parent, double scale = 1.0);

class FailureView : public QWidget {
  public:
    explicit FailureView(QWidget* parent);
    void render(const QString& text);

  private:
    QLabel* text_ = nullptr;
};

class UsersPane : public QWidget {
  public:
    struct Actions {
        std::function<void()> new_user;
        std::function<void()> refresh;
        std::function<void(const std::string& name)> open_user;
    };
    UsersPane(Actions actions, bool read_only, QWidget* parent);
    void render(const std::vector<UserRow>& rows);
    // The border takes the theme's colour.
    void restyle();

  private:
    std::function<void(const std::string&)> open_user_;
    QVBoxLayout* rows_ = nullptr;
    QWidget* list_ = nullptr;
};

class UserEditor : public QWidget {
  public:
    struct Actions {
        std::function<void()> confirm_delete;
        std::function<void()> confirm_save;
        std::function<void(bool)> set_enabled;
        std::function<void(db::redis::acl_rules::PassMode)> set_password_mode;
    };
    UserEditor(const Actions& actions, QWidget* parent);
    void render(const EditorView& view);

    QLineEdit* new_password() const { return new_password_; }
    QLineEdit* confirm_password() const { return confirm_password_; }
    QPlainTextEdit* commands() const { return commands_; }
    QLineEdit* keys() const { return keys_; }
    QLineEdit* channels() const { return channels_; }

  private:
    db::redis::acl_rules::PassMode shown_mode_ = db::redis::acl_rules::PassMode::Keep;
    QLabel* placeholder_ = nullptr;
    QWidget* form_scroll_ = nullptr;
    QLabel* form_title_ = nullptr;
    kit::Button* delete_button_ = nullptr;
    kit::Button* save_button_ = nullptr;
    QCheckBox* enabled_box_ = nullptr;
    kit::Button* mode_button_ = nullptr;
    QLabel* password_state_ = nullptr;
    QWidget* password_inputs_ = nullptr;
    QLineEdit* new_password_ = nullptr;
    QLineEdit* confirm_password_ = nullptr;
    QLabel* clear_warning_ = nullptr;
    QPlainTextEdit* commands_ = nullptr;
    QLineEdit* keys_ = nullptr;
    QLineEdit* channels_ = nullptr;
    QWidget* selectors_ = nullptr;
    QLabel* selectors_text_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace velmo::ui::redis::acl
