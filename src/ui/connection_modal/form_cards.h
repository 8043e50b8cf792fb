#pragma once

// The cards of the connection form, one widget each. A card builds its rows and shows the ones
// `form_rows` names; the dialog reads and writes the inputs by their object names and wires the
// choices.

#include <QWidget>
#include <array>

#include "storage/connection_enums.h"
#include "ui/connection_modal/form_rows.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;

namespace velmo::ui::kit {
class SegmentedStrip;
}

namespace velmo::ui::connection_modal {

// A bold heading over a form.
class FormCard : public QWidget {
  public:
    FormCard(const QString& title, QWidget* parent);
    QFormLayout* form() const { return form_; }

  private:
    QFormLayout* form_ = nullptr;
};

// The kind menu's order of the twelve kinds.
const std::array<storage::DbKind, 12>& kind_menu_order();
// Marks the chosen kind's row of the kind menu (weight 600 in the primary colour).
void mark_kind_option(QComboBox* box, storage::DbKind kind);

class IdentityCard : public FormCard {
  public:
    explicit IdentityCard(QWidget* parent);
    QComboBox* kind_select = nullptr;
    QPushButton* tag_button = nullptr;
    QComboBox* color = nullptr;
    kit::SegmentedStrip* write_protection = nullptr;
};

class FileCard : public FormCard {
  public:
    explicit FileCard(QWidget* parent);
    QLineEdit* file = nullptr;
    QPushButton* pick = nullptr;
    QPushButton* create = nullptr;
};

class ServerCard : public FormCard {
  public:
    ServerCard(bool editing, QWidget* parent);
    void show_rows(const FormRows& rows);
    QLabel* password_label() const;

    kit::SegmentedStrip* deployment = nullptr;
    QLineEdit* port = nullptr;
    QPushButton* sign_in = nullptr;
    QComboBox* password_storage = nullptr;
    kit::SegmentedStrip* sentinel_auth = nullptr;

  private:
    QHBoxLayout* address_ = nullptr;
    QLabel* address_hint_ = nullptr;
    QLabel* sign_in_hint_ = nullptr;
    QHBoxLayout* password_ = nullptr;
};

class MongoCard : public FormCard {
  public:
    explicit MongoCard(QWidget* parent);
    QCheckBox* srv = nullptr;
};

class SecurityCard : public FormCard {
  public:
    SecurityCard(bool editing, QWidget* parent);
    void show_rows(const FormRows& rows);

    QComboBox* ssl_mode = nullptr;
    QLabel* ssl_hint = nullptr;
    QPushButton* pick_ca = nullptr;
    QPushButton* pick_cert = nullptr;
    QPushButton* pick_key = nullptr;
    QPushButton* clear_files = nullptr;
    QCheckBox* ssh_enabled = nullptr;
    kit::SegmentedStrip* ssh_method = nullptr;
    QCheckBox* ssh_ask = nullptr;
    QPushButton* pick_ssh_key = nullptr;

  private:
    QWidget* ssl_files_ = nullptr;
    QLayout* ssl_cert_row_ = nullptr;
    QLayout* ssl_key_row_ = nullptr;
    QWidget* ssh_fields_ = nullptr;
    QLabel* ssh_description_ = nullptr;
    QLabel* ssh_warning_ = nullptr;
    QHBoxLayout* ssh_key_row_ = nullptr;
    QHBoxLayout* ssh_secret_row_ = nullptr;
    QLabel* ssh_note_ = nullptr;
};

// Makes a wheel over any drop-down under `root` scroll the form instead of changing the choice.
void scroll_past_choices(QWidget* root);

}  // namespace velmo::ui::connection_modal
