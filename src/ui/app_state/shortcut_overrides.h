#pragma once

// The user's key bindings of the configurable commands: the labels views show, and what recording
// a new keystroke on the Shortcuts page does to the overrides. Keystroke texts are those of the
// key-binding layer; its command table and conflict checks are handed in.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app_state/preferences.h"
#include "ui/shortcuts/keymap/commands.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::app_state {

using ShortcutOverrides = std::map<std::string, std::string>;  // command id -> keystroke text

// A key press as the UI framework reports it.
struct KeyPress {
    std::string key;  // lower-case key name: "a", "enter", "f5", "shift" for the lone modifier
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;  // the Windows key
    bool function = false;
};

// One row of the configurable command table, as far as the overrides need it.
struct ConfigurableCommand {
    std::string id;
    std::vector<std::string> default_keystrokes;
};

// The canonical text of the press ("ctrl-shift-e"); none for a modifier pressed on its own or an
// empty key name.
std::optional<std::string> keystroke_text(const KeyPress& press);

// Canonical texts ("secondary-enter" is "ctrl-enter") and labels ("Ctrl+Enter").
using shortcuts::keymap::display_keystroke;
using shortcuts::keymap::normalize_keystroke;

// The override alone when it parses and has no Windows key, else the command's defaults.
std::vector<std::string> effective_keystrokes(const ConfigurableCommand& command,
                                              const ShortcutOverrides& overrides);

// The display text of the command's first effective keystroke; empty for an id outside the table.
std::string shortcut_label(std::string_view command_id, const ShortcutOverrides& overrides,
                           std::span<const ConfigurableCommand> table);

bool has_override(const Preferences& preferences, std::string_view command_id);

// The refusal of a new keystroke for a command (needs a modifier, reserved, used by another
// command), or none when it may be used.
using ShortcutCheck = std::function<std::optional<std::string>(
    std::string_view command_id, std::string_view keystroke, const ShortcutOverrides& overrides)>;
// The refusal of restoring a command's defaults (another binding holds one of them now), or none.
using RestoreCheck = std::function<std::optional<std::string>(std::string_view command_id,
                                                              const ShortcutOverrides& overrides)>;

struct ShortcutProblem {
    std::string command_id;
    std::string refusal;
    bool operator==(const ShortcutProblem&) const = default;
};

// The recording state of the Shortcuts page. The methods that return overrides hand back the new
// map to store (through update_preferences), or none when nothing is to be stored.
class ShortcutRecorder {
  public:
    void start(std::string command_id) { recording_ = std::move(command_id); }
    const std::optional<std::string>& recording() const { return recording_; }
    const std::optional<ShortcutProblem>& problem() const { return problem_; }

    std::optional<ShortcutOverrides> record_keystroke(const KeyPress& press,
                                                      const ShortcutOverrides& overrides,
                                                      std::span<const ConfigurableCommand> table,
                                                      const ShortcutCheck& check);

    // "Restore Default": the map without the command's override, or none (with the refusal as the
    // command's problem) when the check refuses.
    std::optional<ShortcutOverrides> reset_shortcut(std::string_view command_id,
                                                    ShortcutOverrides overrides,
                                                    const RestoreCheck& check);

  private:
    std::optional<std::string> recording_;
    std::optional<ShortcutProblem> problem_;
};

}  // namespace velmo::ui::app_state
