#pragma once

// The fonts and colours both document views draw with, read from the theme at each paint.

#include <QColor>
#include <QFont>
#include <cstddef>
#include <string_view>

#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid::documents {

// The theme's monospaced font at its size.
QFont mono_font();
// Two pixels smaller, for titles, type chips and hints.
QFont small_font(const QFont& base);
QColor theme_color(std::string_view key);
// The stripe at a document's left edge: deleted, else inserted, else with a staged value; none
// (invalid) for an unchanged document.
QColor row_stripe_color(const GridState& grid, std::size_t row);

}  // namespace velmo::ui::content::grid::documents
