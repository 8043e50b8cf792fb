#pragma once

// The column header text of the tabs' grids: 0.875 rem of the theme's base size, weight 500.

#include <QFont>

namespace velmo::ui::kit {

QFont header_label_font(QFont font);

}  // namespace velmo::ui::kit
