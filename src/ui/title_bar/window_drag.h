#pragma once

// The empty parts of a drawn title bar: dragging moves the window, a double click maximises or
// restores it. The window system's move starts only once the pointer has moved while pressed; a
// move started at the press would take the pointer from us, so the second click of a double click
// never arrived. Without a window system that moves windows, the window follows the pointer.

#include <QPoint>
#include <functional>

class QWidget;
class QWindow;

namespace velmo::ui::title_bar {

// Makes `surface` a drag surface of its window. Events its children accept stay theirs.
void make_window_drag_surface(QWidget* surface);

// Test support: replaces the window system's move (answer whether it took over); none restores it.
void set_system_move_for_tests(std::function<bool(QWindow*)> move);

}  // namespace velmo::ui::title_bar
