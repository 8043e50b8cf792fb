#pragma once

// The marks a structure grid draws in place of cell texts: the YES/NO check box, the Key badges
// (a list split at ", ", PK with a key icon) and the dropdown trigger of a cell with suggestions.
// Shared by the data grid's painter and the structure view's grid.

#include <QColor>
#include <QRect>
#include <string_view>

class QPainter;

namespace velmo::ui::content::grid {

struct GridPalette;

void draw_check_mark(QPainter* p, const QRect& box, const QColor& color);
// A 16-pixel box centred in `rect`, filled and checked for YES.
void draw_yes_no_box(QPainter* p, const QRect& rect, bool yes, const GridPalette& palette);
void draw_tag_list(QPainter* p, const QRect& rect, std::string_view text,
                   const GridPalette& palette);
// Where the dropdown trigger sits within a cell, and the trigger itself: on the muted colour
// while the pointer is over it.
QRect dropdown_trigger_rect(const QRect& cell);
void draw_dropdown_trigger(QPainter* p, const QRect& cell, const GridPalette& palette,
                           bool pointer_over = false);

}  // namespace velmo::ui::content::grid
