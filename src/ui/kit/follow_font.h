#pragma once

// Fonts and sizes a view takes from the interface text size. Set once, such a font keeps the size
// of the moment it was set when the user changes the interface font size; and a widget without a
// sheet of its own whose font was set after its first polish gets that first font back when the
// application's style sheet is set again (each theme or font change sets it).

#include <QFont>
#include <functional>
#include <optional>

class QLayout;
class QWidget;

namespace velmo::ui::kit {

// Runs `apply` now, and again at each theme change and after each restyle of the widget, for as
// long as the widget exists: for heights and widths measured from texts or sized in rem. `apply`
// must not set the widget's own style sheet (that restyles it again).
void follow_text_size(QWidget* widget, std::function<void()> apply);
// Sets the widget's font to `make` of its current font at the moments follow_text_size runs.
// A later call replaces `make`.
void follow_font(QWidget* widget, std::function<QFont(const QFont&)> make);
// The widget's font `size` rem high, with `weight` when given, kept so.
void follow_rem_font(QWidget* widget, double size, std::optional<QFont::Weight> weight = {});
// The layout's spacing `spacing` rem and, when given, its margins `margins` rem on every side,
// kept so. The layout must already be set on its widget or inside one of its layouts.
void follow_rem_gaps(QLayout* layout, double spacing, std::optional<double> margins = {});

}  // namespace velmo::ui::kit
