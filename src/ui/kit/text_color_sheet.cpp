#include "ui/kit/text_color_sheet.h"

#include <QWidget>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

QString text_color_sheet(const QColor& color) {
    return QStringLiteral("* { color: %1; }").arg(css_color(color));
}

void set_sheet_and_font(QWidget* widget, const QString& sheet, const QFont& font) {
    widget->setStyleSheet(sheet);
    widget->setFont(font);
}

}  // namespace velmo::ui::kit
