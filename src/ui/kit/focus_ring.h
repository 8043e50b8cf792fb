#pragma once

// A ring in the theme's focus colour round a control the keyboard brought the focus to; a click
// keeps the control's own look and a mouse press takes a keyboard ring away. Installed once on
// the application, it serves every push or tool button, check box and radio button, present and
// to come, and any other widget that asks for it.

#include <QColor>

class QAbstractButton;
class QWidget;

namespace velmo::ui::kit {

void focus_rings_everywhere();
// A second, one-pixel line inside the ring, for a face that may be the ring's own colour; an
// invalid colour leaves it out.
void set_focus_ring_inner_line(QAbstractButton* button, const QColor& color);
// Rings `widget` as a button, for a clickable row or card that is no button.
void ring_keyboard_focus(QWidget* widget);

}  // namespace velmo::ui::kit
