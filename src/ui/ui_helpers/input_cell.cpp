#include "ui/ui_helpers/input_cell.h"

#include <QLineEdit>
#include <cmath>

#include "ui/kit/theme.h"

namespace velmo::ui::table_forms {

void input_cell(QLineEdit* input, std::string_view focus_color) {
    const kit::Theme& theme = kit::Theme::global();
    input->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid transparent; border-radius: %1px; } "
                       "QLineEdit:focus { border-color: %2; }")
            .arg(std::lround(theme.radius()))
            .arg(kit::css_color(theme.color(focus_color))));
}

}  // namespace velmo::ui::table_forms
