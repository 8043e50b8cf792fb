#pragma once

// A code editor keeps Tab and Shift+Tab for indenting; Ctrl+Tab and Ctrl+Shift+Tab take the
// keyboard on to the next or the previous stop, as Tab does elsewhere.

class QWidget;

namespace velmo::ui::kit {

void leave_by_ctrl_tab(QWidget* editor);

}  // namespace velmo::ui::kit
