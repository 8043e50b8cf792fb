#pragma once

// The height and inset of a tab's toolbar row in rem of the theme's base text size.

class QWidget;

namespace velmo::ui::kit {

// A row 2.5 rem high whose layout insets its content 0.5 rem at the sides and centres it in the
// height: the kit's buttons are taller than the 1.5 rem a 0.5 rem inset above and below would
// leave them. Call it again when the theme's text size changes.
void size_toolbar_row(QWidget* toolbar);
// As size_toolbar_row, but 2.5 rem is only the least height: a row whose parts stand on more
// lines when narrow keeps the height they take.
void size_growing_toolbar_row(QWidget* toolbar);

}  // namespace velmo::ui::kit
