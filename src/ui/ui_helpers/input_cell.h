#pragma once

// A text input drawn as a cell of a table form's grid: the theme's corner radius and a 1 px
// border that shows, in the primary colour, only while the input has the focus.

class QLineEdit;

namespace velmo::ui::table_forms {

void input_cell(QLineEdit* input);

}  // namespace velmo::ui::table_forms
