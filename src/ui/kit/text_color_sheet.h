#pragma once

// A widget's own sheet that sets only its text colour, written as one whole rule: Qt parses a bare
// "color: ..." once, fails, and parses it again wrapped in "* { }".

#include <QColor>
#include <QString>

namespace velmo::ui::kit {

QString text_color_sheet(const QColor& color);

}  // namespace velmo::ui::kit
