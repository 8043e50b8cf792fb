#pragma once

// The building blocks that give the object forms one look: the muted hint under a field, a text
// input made with its text and placeholder; the footer row is the kit's.

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/kit/follow_language.h"
#include "ui/kit/form_footer.h"
#include "ui/kit/section_title.h"

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::object_ops {

QLabel* form_hint_label(const QString& text, QWidget* parent = nullptr);

using kit::section_title;

// The widget's text is the key's, looked up now and again at every change of the language.
template <class Widget>
Widget* with_text_key(Widget* widget, const char* key) {
    kit::set_text_following_language(widget, key);
    return widget;
}
// A section title and an input whose placeholder follow the language likewise.
QWidget* keyed_section_title(const char* icon, const char* key, QWidget* parent);
QLineEdit* keyed_input(const QString& initial, const char* placeholder_key, QWidget* parent);

// Plain text of `rem_size` in a theme colour (none: the default) and weight (0: the default).
QLabel* form_text(const QString& text, double rem_size, const char* colour, QWidget* parent,
                  int weight = 0);

// Nothing is connected: a caller that reacts to edits or Enter connects itself.
QLineEdit* new_input(const QString& initial, const QString& placeholder, QWidget* parent = nullptr);

using kit::FormFooter;

// A kit dialog titled `title` around a form that draws its own footer: the dialog's buttons stay
// hidden and Enter in an input confirms nothing. The title is asked for again at every change of
// the language.
kit::Dialog* open_form_dialog(QWidget* window, const char* object_name,
                              std::function<QString()> title, QWidget* form);

}  // namespace velmo::ui::object_ops
