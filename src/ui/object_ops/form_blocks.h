#pragma once

// The building blocks that give the object forms one look: the muted hint under a field, a text
// input made with its text and placeholder; the footer row is the kit's.

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/kit/form_footer.h"
#include "ui/kit/section_title.h"

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::object_ops {

QLabel* form_hint_label(const QString& text, QWidget* parent = nullptr);

using kit::section_title;

// Plain text of `rem_size` in a theme colour (none: the default) and weight (0: the default).
QLabel* form_text(const QString& text, double rem_size, const char* colour, QWidget* parent,
                  int weight = 0);

// Nothing is connected: a caller that reacts to edits or Enter connects itself.
QLineEdit* new_input(const QString& initial, const QString& placeholder, QWidget* parent = nullptr);

using kit::FormFooter;

// A kit dialog titled `title` around a form that draws its own footer: the dialog's buttons stay
// hidden and Enter in an input confirms nothing.
kit::Dialog* open_form_dialog(QWidget* window, const char* object_name, const QString& title,
                              QWidget* form);

}  // namespace velmo::ui::object_ops
