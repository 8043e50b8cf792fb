#pragma once

// The fonts and colours both document views draw with, read from the theme at each paint.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <cstddef>
#include <string_view>

#include "ui/content/grid/grid_state.h"

class QPainter;

namespace velmo::ui::content::grid::documents {

// The theme's monospaced font at its size.
QFont mono_font();
// Two pixels smaller, for titles, type chips and hints.
QFont small_font(const QFont& base);
QColor theme_color(std::string_view key);
// The stripe at a document's left edge: deleted, else inserted, else with a staged value; none
// (invalid) for an unchanged document.
QColor row_stripe_color(const GridState& grid, std::size_t row);
// A document's card: a rounded box in the border colour over the card background, both in the
// accent colour when it is the selected row's, and the status stripe (when valid) at its left edge.
void paint_document_card(QPainter& painter, const QRectF& box, bool selected, const QColor& stripe);

}  // namespace velmo::ui::content::grid::documents
