#pragma once

// A ring in the theme's focus colour round a push or tool button that the keyboard brought the
// focus to; a click keeps the button's own look and a mouse press takes a keyboard ring away.
// Installed once on the application, it serves every such button, present and to come.

#include <QColor>

class QAbstractButton;

namespace velmo::ui::kit {

void focus_rings_everywhere();
// A second, one-pixel line inside the ring, for a face that may be the ring's own colour; an
// invalid colour leaves it out.
void set_focus_ring_inner_line(QAbstractButton* button, const QColor& color);

}  // namespace velmo::ui::kit
