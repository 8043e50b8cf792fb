#pragma once

// Texts of Redis views that are set once when a widget is built (input placeholders, fixed
// labels, tooltips) and set again at every change of the interface language.

#include <functional>

class QLineEdit;
class QWidget;

namespace velmo::ui::redis {

// Runs `apply` now and whenever the widget hears of a language change, for as long as it exists.
void follow_language(QWidget* widget, std::function<void()> apply);
// The input's placeholder as the key's text, now and after every language change.
void set_placeholder_following_language(QLineEdit* input, const char* key);

}  // namespace velmo::ui::redis
