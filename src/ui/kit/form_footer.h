#pragma once

// The footer row of a form dialog: the error line stays in place (empty when there is no error) so
// Cancel ("form-cancel") and OK ("form-ok") keep to the right.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

namespace velmo::ui::kit {

class Button;

class FormFooter : public QWidget {
    Q_OBJECT

  public:
    // Cancel closes the dialog the footer sits in; OK, labelled with the key's text in the current
    // language, calls `on_ok`.
    FormFooter(const char* ok_key, std::function<void()> on_ok, QWidget* parent = nullptr);

    void set_error(const QString& text);
    // The status line in the muted colour (used while there is no error).
    void set_status(const QString& text);
    QLabel* error_line() const { return error_; }
    Button* cancel_button() const { return cancel_; }
    Button* ok_button() const { return ok_; }

  private:
    void recolour();

    QLabel* error_ = nullptr;
    Button* cancel_ = nullptr;
    Button* ok_ = nullptr;
    bool showing_error_ = false;
};

}  // namespace velmo::ui::kit
