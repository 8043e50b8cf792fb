#pragma once

// A key-combination hint beside a command. The caller passes the keystroke already in display
// form (Ctrl+Shift+Enter), as the key-binding display gives it.

#include "ui/kit/themed_label.h"

namespace velmo::ui::kit {

BoxLook kbd_hint_look();
ThemedLabel* kbd_hint(QString label, QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
