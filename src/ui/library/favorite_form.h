#pragma once

// The dialog in which a favourite is created or edited: name, folder (picked or new), SQL with
// Format and Copy, keyword and scope. Saving goes through the query library's rules; their
// message shows at the keyword field or at the bottom of the form, and the dialog stays open.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/library_store.h"

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QsciScintilla;

namespace velmo::ui::kit {
class Button;
class Dialog;
}  // namespace velmo::ui::kit
namespace velmo::ui::query_library {
class QueryLibrary;
}

namespace velmo::ui::favorite_form {

struct FormConnection {
    std::string id;
    std::string label;
    std::string name;
    std::uint8_t dialect = 0;
};

class FavoriteForm : public QWidget {
    Q_OBJECT

  public:
    FavoriteForm(query_library::QueryLibrary* library, std::optional<std::string> editing_id,
                 const velmo::library::FavoriteDraft& draft, bool all_connections,
                 QWidget* parent = nullptr);

    bool can_submit() const;
    // Checks and saves; true when the favourite was stored (the dialog then closes).
    bool submit();
    void format_sql();
    void copy_sql();
    void choose_folder(std::optional<std::string> folder);
    void start_new_folder();
    void cancel_new_folder();
    void choose_scope(bool all_connections);
    QMenu* folder_menu(QWidget* parent);

    const std::optional<FormConnection>& connection() const { return connection_; }
    const std::optional<std::string>& editing_id() const { return editing_id_; }
    const std::optional<std::string>& folder() const { return folder_; }
    bool creating_folder() const { return creating_folder_; }
    bool scope_all() const { return scope_all_; }
    const std::optional<std::string>& keyword_error() const { return keyword_error_; }
    const std::optional<std::string>& error() const { return error_; }
    QLineEdit* name_input() const { return name_input_; }
    QLineEdit* keyword_input() const { return keyword_input_; }
    QLineEdit* new_folder_input() const { return new_folder_input_; }
    QsciScintilla* sql_editor() const { return sql_editor_; }
    QLabel* count_label() const { return count_label_; }
    QLabel* keyword_message() const { return keyword_message_; }
    QLabel* error_label() const { return error_label_; }
    QWidget* scope_field() const { return scope_field_; }
    QToolButton* folder_button() const { return folder_button_; }
    // The key hints the dialog's footer shows before its buttons.
    QWidget* key_hints() const { return key_hints_; }
    kit::Button* save_button() const { return save_button_; }
    void set_save_button(kit::Button* button);

  signals:
    void saved();
    // Enter or secondary-s: the dialog checks and saves through submit.
    void submit_requested();

  private slots:
    // Connected by the signal's name, as QScintilla loads at the first editor.
    void render();

  protected:
    // Enter in a one-line input submits, also when Save is disabled: submit names what is missing.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* host_window() const;
    void build();
    void clear_errors();
    QWidget* scope_card(bool value, const QString& label, const QString& badge,
                        const QString& description, const char* id);

    QPointer<query_library::QueryLibrary> library_;
    std::optional<std::string> editing_id_;
    std::optional<FormConnection> connection_;
    std::vector<std::string> folders_;
    std::optional<std::string> folder_;
    bool creating_folder_ = false;
    bool scope_all_ = true;
    std::optional<std::string> keyword_error_;
    std::optional<std::string> error_;

    QLineEdit* name_input_ = nullptr;
    QLineEdit* keyword_input_ = nullptr;
    QLineEdit* new_folder_input_ = nullptr;
    QsciScintilla* sql_editor_ = nullptr;
    QToolButton* folder_button_ = nullptr;
    QWidget* picker_row_ = nullptr;
    QWidget* new_folder_row_ = nullptr;
    QLabel* count_label_ = nullptr;
    QLabel* keyword_message_ = nullptr;
    QWidget* keyword_hint_ = nullptr;
    QLabel* error_label_ = nullptr;
    QWidget* scope_field_ = nullptr;
    QWidget* key_hints_ = nullptr;
    std::vector<std::pair<QWidget*, bool>> scope_cards_;
    kit::Button* save_button_ = nullptr;
};

// Opens the form in a dialog of `window` and focuses the name; the dialog closes on a successful
// save, Cancel or Escape.
kit::Dialog* open(query_library::QueryLibrary* library, const velmo::library::FavoriteDraft& draft,
                  std::optional<std::string> editing_id, bool all_connections, QWidget* window);

// The form of the dialog, or null.
FavoriteForm* form_of(kit::Dialog* dialog);

}  // namespace velmo::ui::favorite_form
