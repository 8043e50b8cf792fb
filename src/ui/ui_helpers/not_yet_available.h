#pragma once

// The notice of a transfer whose dialog the program does not have yet: it says so plainly
// instead of doing nothing.

#include <string_view>

class QWidget;

namespace velmo::ui {

// An info notice "<what> is not available yet" in `window`; `name_key` is the text key of the
// dialog's name.
void notify_not_yet_available(QWidget* window, std::string_view name_key);

}  // namespace velmo::ui
