#include "ui/content/grid/documents/look.h"

#include <algorithm>

#include "ui/kit/mono_font.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::grid::documents {

QFont mono_font() {
    return kit::mono_font();
}

QFont small_font(const QFont& base) {
    QFont font = base;
    font.setPixelSize(std::max(9, base.pixelSize() > 0 ? base.pixelSize() - 2 : 11));
    return font;
}

QColor theme_color(std::string_view key) {
    return kit::Theme::global().color(key);
}

}  // namespace velmo::ui::content::grid::documents
