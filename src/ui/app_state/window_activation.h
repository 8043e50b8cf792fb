#pragma once

// Asking the window manager itself to bring a window forward, for where Qt's own request never
// leaves the program.

class QWidget;

namespace velmo::ui::app_state::windows {

// On X11, a window on another virtual desktop is unmapped, and Qt holds its activation back until
// the window is mapped again, which the window manager does only once the user goes to that
// desktop. This sends the window manager the request itself (_NET_ACTIVE_WINDOW, as the user's
// own action), on which it switches to the window's desktop and activates it. Elsewhere, and for a
// window in sight, it does nothing.
void ask_window_manager_to_activate(QWidget* window);

}  // namespace velmo::ui::app_state::windows
