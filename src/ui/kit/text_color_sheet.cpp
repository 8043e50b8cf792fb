#include "ui/kit/text_color_sheet.h"

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

QString text_color_sheet(const QColor& color) {
    return QStringLiteral("* { color: %1; }").arg(css_color(color));
}

}  // namespace velmo::ui::kit
