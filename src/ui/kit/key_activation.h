#pragma once

// A clickable row or card that is no button, reached by Tab and run by Enter or Space as a
// button is, with the keyboard's focus ring.

#include <functional>

class QWidget;

namespace velmo::ui::kit {

void activate_on_keys(QWidget* widget, std::function<void()> activate);

}  // namespace velmo::ui::kit
