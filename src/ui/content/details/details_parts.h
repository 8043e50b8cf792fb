#pragma once

// Small pieces the details panel and its pages share: theme colours as style-sheet text, a label
// set only when its text changes, indented lines as HTML, and emptying a layout built again.

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "ui/kit/text.h"

class QLabel;
class QLayout;

namespace velmo::ui::content::details {

using kit::q;
QColor theme_color(std::string_view key);
QString css(const QColor& color);
void set_text_if(QLabel* label, const QString& text);
// One block per line, its leading white space turned into indentation (half a rem per byte).
QString escaped_lines(std::string_view text);
void clear_layout(QLayout* layout);

}  // namespace velmo::ui::content::details
