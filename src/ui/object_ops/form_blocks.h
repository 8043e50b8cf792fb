#pragma once

// The building blocks that give the object forms one look: the muted hint under a field, a text
// input made with its text and placeholder, and the footer row whose error line stays in place
// (empty when there is no error) so Cancel ("form-cancel") and OK ("form-ok") keep to the right.

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>

namespace velmo::ui::kit {
class Button;
class Dialog;
}  // namespace velmo::ui::kit

namespace velmo::ui::object_ops {

QLabel* form_hint_label(const QString& text, QWidget* parent = nullptr);

// The icon and the title of a card in small semibold type.
QWidget* section_title(const char* icon, const QString& title, QWidget* parent);

// Plain text of `rem_size` in a theme colour (none: the default) and weight (0: the default).
QLabel* form_text(const QString& text, double rem_size, const char* colour, QWidget* parent,
                  int weight = 0);

// Nothing is connected: a caller that reacts to edits or Enter connects itself.
QLineEdit* new_input(const QString& initial, const QString& placeholder, QWidget* parent = nullptr);

class FormFooter : public QWidget {
    Q_OBJECT

  public:
    // Cancel closes the dialog the footer sits in; OK calls `on_ok`.
    FormFooter(const QString& ok_label, std::function<void()> on_ok, QWidget* parent = nullptr);

    void set_error(const QString& text);
    // The status line in the muted colour (used while there is no error).
    void set_status(const QString& text);
    QLabel* error_line() const { return error_; }
    kit::Button* cancel_button() const { return cancel_; }
    kit::Button* ok_button() const { return ok_; }

  private:
    void recolour();

    QLabel* error_ = nullptr;
    kit::Button* cancel_ = nullptr;
    kit::Button* ok_ = nullptr;
    bool showing_error_ = false;
};

// A kit dialog titled `title` around a form that draws its own footer: the dialog's buttons stay
// hidden and Enter in an input confirms nothing.
kit::Dialog* open_form_dialog(QWidget* window, const char* object_name, const QString& title,
                              QWidget* form);

}  // namespace velmo::ui::object_ops
