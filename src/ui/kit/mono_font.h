#pragma once

// The theme's fixed-width face, for text that must line up in columns (hex dumps, documents).

#include <QFont>

class QWidget;

namespace velmo::ui::kit {

// The theme's monospaced font at its size, read from the theme when called.
QFont mono_font();

// Sets the theme's monospaced font at a pixel size on text whose characters must line up (a
// caret line under a quoted statement), fixed pitch even where the family is a generic name.
// Call it after the widget's style sheet: its polish would put the application's family back.
void set_mono_text_font(QWidget* widget, int pixel_size);

}  // namespace velmo::ui::kit
