#pragma once

// Every plain Qt widget follows the kit theme: a QPalette and a generated application style sheet
// built from the theme's colours, radii and fonts, re-installed whenever the theme changes.

#include <QFont>
#include <QPalette>
#include <QString>

#include "ui/kit/theme.h"

namespace velmo::ui::appearance {

QPalette theme_palette(const kit::Theme& theme);
QString application_style_sheet(const kit::Theme& theme);
QFont application_font(const kit::Theme& theme);

// Installs palette, font and style sheet on the application now and after each theme change
// (changes within one event-loop turn are installed once). Idempotent.
void install_application_look();
// Before any sheet is set: keeps the application's sheet from coming until a widget or an input
// needs it; the widgets built until then draw without sheets, as their sheets would draw them.
// What any sheet costs is then paid at its first use, not at the start.
void defer_application_sheet();
// Installs at once what the theme holds now.
void refresh_application_look();

}  // namespace velmo::ui::appearance
