#pragma once

// The error line of the object-operation forms: plain text in the theme's danger colour, hidden
// while there is no error.

#include <QLabel>
#include <QString>

namespace velmo::ui::object_ops {

QLabel* form_error_label(const char* object_name, QWidget* parent);
// Shows the text, or hides the line for an empty one.
void show_form_error(QLabel* label, const QString& text);

}  // namespace velmo::ui::object_ops
