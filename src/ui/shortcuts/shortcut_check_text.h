#pragma once

// What the Shortcuts page needs of the key-binding layer: the command table in the form the
// recorder takes, the check of a recorded keystroke and of "Restore Default" with their messages
// in the active language, and the press of a key in the recorder's form.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ui/app_state/shortcut_overrides.h"
#include "ui/shortcuts/keymap/commands.h"

class QKeyEvent;

namespace velmo::ui::shortcuts {

// The message shown with a refused check; empty for Accepted.
QString check_message(const keymap::ShortcutCheck& check);
// The translated label of the command (or fixed action) a UsedBy check names.
QString used_by_name(const keymap::ShortcutCheck& check);

std::vector<app_state::ConfigurableCommand> recorder_command_table();
// check_new_shortcut with its refusal message, for ShortcutRecorder::record_keystroke.
app_state::ShortcutCheck recorder_check();
// check_restore_default with its refusal message, for ShortcutRecorder::reset_shortcut.
app_state::RestoreCheck recorder_restore_check();

app_state::KeyPress key_press_of(const QKeyEvent& event);

}  // namespace velmo::ui::shortcuts
