#pragma once

// A small button beside a text field whose menu writes one of a list of presets into that field.

#include <QString>
#include <span>
#include <string_view>

class QLineEdit;
class QWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui {

// A ghost button with `label` and/or `icon` whose menu puts one of `presets` into `target`,
// replacing its text. It draws no menu arrow of its own: its chevron or label says it opens a list.
kit::Button* preset_menu_button(const QString& label, const char* icon,
                                std::span<const std::string_view> presets, QLineEdit* target,
                                const QString& object_name, QWidget* parent);

}  // namespace velmo::ui
