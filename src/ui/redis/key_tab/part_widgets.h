#pragma once

// The small widgets every part of a key tab is made of: buttons whose text follows the interface
// language, segment rows, chips, and the text face of a value view.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/kit/choice_strip.h"
#include "ui/kit/text.h"
#include "ui/redis/key_tab/value_text.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace velmo::ui::kit {
class Button;
class LazyTextEditor;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::key_tab {

using kit::q;

// `label` is a text key (none: an icon-only button); the text follows the interface language.
kit::Button* tab_button(QWidget* parent, const char* id, const char* label,
                        const char* icon = nullptr);
// The tooltip of a key's refresh buttons, naming the shortcut.
QString refresh_tooltip();
QLabel* chip_label(QWidget* parent, const char* id);
QString chip_html(const QString& label, const QString& value);
void style_chip(QLabel* label);
// The key tab's small type, 0.75 rem.
void use_small_type(QWidget* widget);
// A segmented choice of the key tab, one option per text key (a label that is no key, such as
// "JSON", is shown as it is), placed in `row`; `on_change` gets the position of a newly chosen one.
kit::ChoiceStrip* choice_row(QWidget* parent, QHBoxLayout* row, const QString& id,
                             std::vector<const char*> labels,
                             std::function<void(std::size_t)> on_change);
// A hex dump lines its columns up only in a fixed-width face; the other views keep the interface's.
void use_face_for(kit::LazyTextEditor* editor, ValueViewMode mode);

}  // namespace velmo::ui::redis::key_tab
