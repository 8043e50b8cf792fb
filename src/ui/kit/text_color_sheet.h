#pragma once

// A widget's own sheet that sets only its text colour, written as one whole rule: Qt parses a bare
// "color: ..." once, fails, and parses it again wrapped in "* { }".

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace velmo::ui::kit {

QString text_color_sheet(const QColor& color);

// Gives `widget` its own `sheet` (not empty) and then `font`. Qt's style sheet style hands a
// widget back, at every later polish, the font it had when first polished, and takes a new one
// only from a widget under a sheet of its own or an ancestor's: a font set before the sheet, on a
// widget already polished under the application's sheet alone, is lost at once.
void set_sheet_and_font(QWidget* widget, const QString& sheet, const QFont& font);

// Inks a label's text in `color` (and gives it `font`, if one is given): through its palette while
// there are no sheets, through its own text colour sheet from when they come.
void set_text_color(QWidget* widget, const QColor& color, const QFont* font = nullptr);

}  // namespace velmo::ui::kit
