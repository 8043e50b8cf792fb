/*
 * Colours a label by palette or by sheet, depending on sheet_free() at the time of the call. In
 * the sheet-free time set_text_color does the palette work at once and leaves the sheet work to
 * sheets_arrived.
 */
#include "ui/kit/text_color_sheet.h"

#include <QWidget>
#include <optional>

#include "ui/kit/sheet_state.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

QString text_color_sheet(const QColor& color) {
    return QStringLiteral("* { color: %1; }").arg(css_color(color));
}

void set_sheet_and_font(QWidget* widget, const QString& sheet, const QFont& font) {
    widget->setStyleSheet(sheet);
    widget->setFont(font);
}

void set_text_color(QWidget* widget, const QColor& color, const QFont* font) {
    // Holds copies of the colour and the font, since it may run long after the caller's `font`
    // pointer has gone.
    const auto with_sheet = [widget, color,
                             font = font ? std::optional<QFont>(*font) : std::nullopt] {
        if (font)
            set_sheet_and_font(widget, text_color_sheet(color), *font);
        else
            widget->setStyleSheet(text_color_sheet(color));
    };
    if (!sheet_free()) {
        with_sheet();
        return;
    }
    // Starts from the widget's present palette, so its other roles stay.
    QPalette inked = widget->palette();
    inked.setColor(QPalette::WindowText, color);
    widget->setPalette(inked);
    if (font) widget->setFont(*font);
    // Each call connects once more; the last one's colour is set last.
    QObject::connect(&SheetState::global(), &SheetState::sheets_arrived, widget, with_sheet);
}

}  // namespace velmo::ui::kit
