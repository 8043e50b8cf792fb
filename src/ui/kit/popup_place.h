#pragma once

// Where a popover opens by the control that opens it: below it, or above it when the screen ends
// first, and never past the screen's left or right edge.

#include <QPoint>
#include <QSize>

class QWidget;

namespace velmo::ui::kit {

// The top-left corner, in global coordinates, for a popover of `size` opened from `anchor`, `gap`
// pixels off its bottom (or top) edge.
QPoint popup_position(const QWidget* anchor, QSize size, int gap = 0);

// Moves the popover there at its current size (its frame's, once shown).
void place_popup(QWidget* popup, const QWidget* anchor, int gap = 0);

}  // namespace velmo::ui::kit
