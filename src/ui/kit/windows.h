#pragma once

// Views that draw shared state (the AI service's status, the preferences) read it when they paint:
// after such a change every window is asked to paint again.

namespace velmo::ui::kit {

void redraw_all_windows();

}  // namespace velmo::ui::kit
