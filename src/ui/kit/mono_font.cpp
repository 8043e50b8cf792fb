/*
 * Builds the theme's fixed-width font afresh on each call, for a caller or straight onto a widget.
 */
#include "ui/kit/mono_font.h"

#include <QWidget>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

QFont mono_font() {
    const auto& theme = Theme::global();
    QFont font(theme.mono_font_family());
    font.setStyleHint(QFont::Monospace);
    // A fraction would be cut: 12.5 gives 12.
    font.setPixelSize(static_cast<int>(theme.mono_font_size()));
    return font;
}

void set_mono_text_font(QWidget* widget, int pixel_size) {
    QFont font = mono_font();
    font.setPixelSize(pixel_size);
    widget->setFont(font);
}

}  // namespace velmo::ui::kit
