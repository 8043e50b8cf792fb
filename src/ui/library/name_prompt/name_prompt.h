#pragma once

// A small dialog that asks for one name and hands the trimmed name to the caller's callback;
// blank text saves nothing and leaves the dialog open. What the name is for (a group, a database)
// and any further check belong to the callback.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::library_panel {

class NamePrompt : public QWidget {
    Q_OBJECT

  public:
    using OnSave = std::function<void(const std::string& name, QWidget* window)>;

    NamePrompt(const QString& initial_text, OnSave on_save, QWidget* parent = nullptr);

    // Calls the callback with the trimmed text unless it is blank; true when it did.
    bool submit();
    QLineEdit* input() const { return input_; }
    // "Press Enter to save", which the dialog shows at its footer's start.
    QWidget* hint() const { return hint_; }

  private:
    QLineEdit* input_ = nullptr;
    QWidget* hint_ = nullptr;
    OnSave on_save_;
};

// Opens the prompt in a 420-pixel dialog of `window`, with the input focused. A submit closes it,
// unless the caller closes it itself once the name was accepted (`close_on_submit` false).
kit::Dialog* open_name_prompt(const QString& title, const QString& initial_text,
                              NamePrompt::OnSave on_save, QWidget* window,
                              bool close_on_submit = true);

}  // namespace velmo::ui::library_panel
