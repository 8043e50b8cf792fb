#include "ui/content/grid/documents/look.h"

#include <algorithm>

#include "ui/kit/theme.h"

namespace velmo::ui::content::grid::documents {

QFont mono_font() {
    const auto& theme = kit::Theme::global();
    QFont font(theme.mono_font_family());
    font.setPixelSize(static_cast<int>(theme.mono_font_size()));
    return font;
}

QFont small_font(const QFont& base) {
    QFont font = base;
    font.setPixelSize(std::max(9, base.pixelSize() > 0 ? base.pixelSize() - 2 : 11));
    return font;
}

QColor theme_color(std::string_view key) { return kit::Theme::global().color(key); }

}  // namespace velmo::ui::content::grid::documents
