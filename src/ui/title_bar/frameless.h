#pragma once

// Windows without the system caption: the program draws the title bar, and a press near a border
// starts the window system's resize from that edge.

#include <QPoint>
#include <QSize>

class QWidget;

namespace velmo::ui::title_bar {

// Width of the band inside each border that resizes the window.
inline constexpr int kResizeBandPx = 6;

// The edges whose band holds `pos` (corners give two); none in the middle or outside.
Qt::Edges resize_edges(QPoint pos, QSize size, int band_px = kResizeBandPx);

// Removes the system caption and makes the borders resize through the window system. A maximised
// or full-screen window does not resize from its borders.
void make_frameless(QWidget* window);

}  // namespace velmo::ui::title_bar
