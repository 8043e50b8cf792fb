#pragma once

// A text input drawn as a cell of a table form's grid: the theme's corner radius and a 1 px
// border that shows, in the theme colour named (the primary colour unless said), only while the
// input has the focus.

#include <string_view>

class QLineEdit;
class QString;

namespace velmo::ui::table_forms {

void input_cell(QLineEdit* input, std::string_view focus_color = "primary.background");

// The width at which `input`, polished, shows `text` whole with the caret after it: the text
// inside the frame and padding its style or the program's sheet puts round it.
int input_width_for(QLineEdit* input, const QString& text);

}  // namespace velmo::ui::table_forms
