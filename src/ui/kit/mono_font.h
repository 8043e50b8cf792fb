#pragma once

// The theme's fixed-width face, for text that must line up in columns (hex dumps, documents).

#include <QFont>

namespace velmo::ui::kit {

// The theme's monospaced font at its size, read from the theme when called.
QFont mono_font();

}  // namespace velmo::ui::kit
