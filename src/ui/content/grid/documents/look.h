#pragma once

// The fonts and colours both document views draw with, read from the theme at each paint.

#include <QColor>
#include <QFont>
#include <string_view>

namespace velmo::ui::content::grid::documents {

// The theme's monospaced font at its size.
QFont mono_font();
// Two pixels smaller, for titles, type chips and hints.
QFont small_font(const QFont& base);
QColor theme_color(std::string_view key);

}  // namespace velmo::ui::content::grid::documents
