#pragma once

// Texts of views that are set once when a widget is built (input placeholders, fixed
// labels, tooltips) and set again at every change of the interface language.

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace velmo::ui::kit {

// Runs `apply` now and whenever the widget hears of a language change, for as long as it exists.
void follow_language(QWidget* widget, std::function<void()> apply);
// The input's placeholder as the key's text, now and after every language change.
void set_placeholder_following_language(QLineEdit* input, const char* key);
// The label's or button's text, and a widget's tooltip, likewise.
void set_text_following_language(QLabel* label, const char* key);
void set_text_following_language(QAbstractButton* button, const char* key);
void set_tooltip_following_language(QWidget* widget, const char* key);

}  // namespace velmo::ui::kit
