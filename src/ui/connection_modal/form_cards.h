#pragma once

// The cards of the connection form, one widget each. A card builds its rows and shows the ones
// `form_rows` names; the dialog reads and writes the inputs by their object names and wires the
// choices.

#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "storage/connection_enums.h"
#include "ui/connection_modal/form_rows.h"

class QCheckBox;
class QFormLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;

namespace velmo::ui::kit {
class SegmentedStrip;
}

namespace velmo::ui::connection_modal {

// A bold heading, after an icon where the card has one, over a form.
class FormCard : public QWidget {
  public:
    FormCard(const QString& title, QWidget* parent, const char* icon = nullptr);
    QFormLayout* form() const { return form_; }
    // Every label of `form` takes this width, so the controls of its rows line up.
    static constexpr int kLabelColumnPx = 128;
    static void fix_label_column(QFormLayout* form);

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
    // A stored connection keeps its engine: from now on the kind stands in a plain box without a
    // menu, which takes the chooser's place and its id.
    void keep_kind(storage::DbKind kind);
    // Shows `kind` in the plain box, when the card keeps its kind.
    void show_kind(storage::DbKind kind);
    QComboBox* kind_select = nullptr;
    QFrame* kind_box = nullptr;
    QPushButton* tag_button = nullptr;
    QComboBox* color = nullptr;
    kit::SegmentedStrip* write_protection = nullptr;

  private:
    QHBoxLayout* kind_field_ = nullptr;
};

class FileCard : public FormCard {
  public:
    explicit FileCard(QWidget* parent);
    QLineEdit* file = nullptr;
    QPushButton* pick = nullptr;
    QPushButton* create = nullptr;
};

// The password storage choice: the menu names the two ways, the face shows the chosen one in its
// own words.
class PasswordStorageBox : public QComboBox {
  public:
    explicit PasswordStorageBox(QWidget* parent);
    QString face_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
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
    QLabel* nodes_hint_ = nullptr;
    QLabel* sign_in_hint_ = nullptr;
    QHBoxLayout* password_ = nullptr;
};

class MongoCard : public FormCard {
  public:
    explicit MongoCard(QWidget* parent);
    QCheckBox* srv = nullptr;
};

// A certificate file chosen for the SSL settings: the button reads the file's name, or its label
// and "…" while none is chosen; the path itself lives in `input`, which the form does not show.
class CertFileButton : public QPushButton {
  public:
    CertFileButton(const char* id, QLineEdit* input, QWidget* parent);
    void set_label(const QString& label);
    QLineEdit* input() const { return input_; }
    // The caption in full; the button shows as much of it as its share of the row holds.
    const QString& caption() const { return caption_; }
    // Small, so that the row's buttons share its width equally whatever their captions.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void show_caption();

    QLineEdit* input_ = nullptr;
    QString label_;
    QString caption_;
};

class SecurityCard : public FormCard {
  public:
    SecurityCard(bool editing, QWidget* parent);
    void show_rows(const FormRows& rows);

    QComboBox* ssl_mode = nullptr;
    QLabel* ssl_hint = nullptr;
    CertFileButton* pick_ca = nullptr;
    CertFileButton* pick_cert = nullptr;
    CertFileButton* pick_key = nullptr;
    QPushButton* clear_files = nullptr;
    QCheckBox* ssh_enabled = nullptr;
    kit::SegmentedStrip* ssh_method = nullptr;
    QCheckBox* ssh_ask = nullptr;
    QPushButton* pick_ssh_key = nullptr;

  private:
    QHBoxLayout* ssl_files_ = nullptr;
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
