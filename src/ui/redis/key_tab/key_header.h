#pragma once

// The head of a key tab: the type badge and key name (or its rename input), the key's buttons,
// the chips (TTL, length, encoding, memory) with the TTL input, and the error and commit notices.

#include <QWidget>
#include <functional>

#include "ui/redis/key_tab/key_state.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo::ui::redis {
class TypeTag;
}

namespace velmo::ui::redis::key_tab {

class KeyHeader : public QWidget {
  public:
    struct Actions {
        std::function<void()> rename;
        std::function<void()> copy_name;
        std::function<void()> delete_key;
        std::function<void()> refresh;
        std::function<void()> edit_ttl;
        std::function<void()> rename_entered;
        std::function<void()> ttl_entered;
        std::function<void()> refresh_after_commit_error;
    };
    KeyHeader(const Actions& actions, QWidget* parent);

    void render(const HeaderView& view);
    QLineEdit* name_input() const { return name_input_; }
    QLineEdit* ttl_input() const { return ttl_input_; }

  private:
    TypeTag* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* name_input_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QWidget* chips_ = nullptr;
    QPushButton* ttl_button_ = nullptr;
    QLabel* ttl_chip_ = nullptr;
    QWidget* ttl_editor_ = nullptr;
    QLineEdit* ttl_input_ = nullptr;
    QLabel* length_chip_ = nullptr;
    QLabel* encoding_chip_ = nullptr;
    QLabel* memory_chip_ = nullptr;
    QLabel* error_label_ = nullptr;
    QWidget* commit_notice_ = nullptr;
    QLabel* commit_label_ = nullptr;
};

}  // namespace velmo::ui::redis::key_tab
