#pragma once

// A select inside a form that scrolls: the wheel scrolls the form while the pointer passes over
// the select, and changes its choice only once the user has given it the focus. Without this a
// scroll through the form silently picks other values in every select it crosses.
//
//   auto* combo = new QComboBox(parent);
//   kit::wheel_changes_only_when_focused(combo);

class QComboBox;

namespace velmo::ui::kit {

void wheel_changes_only_when_focused(QComboBox* select);
// The same for every select of the application, present and to come; installed once at start.
void wheel_changes_only_when_focused_everywhere();

}  // namespace velmo::ui::kit
