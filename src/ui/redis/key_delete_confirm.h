#pragma once

// The confirmation before one Redis key is deleted, from the key list or the key's own tab: the
// key's name in the title and again, whole, in a monospace box under the warning.

#include <QWidget>
#include <functional>
#include <string>

#include "ui/kit/dialog.h"

namespace velmo::ui::redis {

// Opens the dialog in `window`; confirming runs `on_confirm`. It deletes itself when closed.
kit::Dialog* confirm_key_delete(QWidget* window, const std::string& key,
                                std::function<void()> on_confirm);

}  // namespace velmo::ui::redis
