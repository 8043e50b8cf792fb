/*
 * Turns key presses into canonical keystroke texts, finds the keystrokes in force for a command,
 * and works out changes to the override map. The recorder does not keep the map: it takes the
 * caller's overrides and returns a changed copy, holding only the command being recorded and the
 * last refusal. Having no entry in the map means using the defaults, so a default is restored by
 * erasing the entry.
 */
#include "ui/app_state/shortcut_overrides.h"

#include <algorithm>

#include "lib/ascii_case.h"

namespace velmo::ui::app_state {
namespace {

bool is_lone_modifier(std::string_view key) {
    return shortcuts::keymap::is_bare_modifier(key);
}

const ConfigurableCommand* find_command(std::span<const ConfigurableCommand> table,
                                        std::string_view id) {
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const ConfigurableCommand& c) { return c.id == id; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> keystroke_text(const KeyPress& press) {
    if (press.key.empty() || is_lone_modifier(press.key)) return std::nullopt;
    // The values are positional: two swapped flags would still compile but give the wrong
    // keystroke.
    shortcuts::keymap::Keystroke stroke{press.key,   press.control,  press.alt,
                                        press.shift, press.platform, press.function};
    // Lower-cased first, so "E" and "e" give the same text.
    stroke.key = lib::ascii_lower(stroke.key);
    return shortcuts::keymap::canonical_text(stroke);
}

std::vector<std::string> effective_keystrokes(const ConfigurableCommand& command,
                                              const ShortcutOverrides& overrides) {
    return shortcuts::keymap::effective_keystrokes(command.id, command.default_keystrokes,
                                                   overrides);
}

std::string shortcut_label(std::string_view command_id, const ShortcutOverrides& overrides,
                           std::span<const ConfigurableCommand> table) {
    const auto* command = find_command(table, command_id);
    if (command == nullptr) return {};
    const auto keystrokes = effective_keystrokes(*command, overrides);
    if (keystrokes.empty()) return {};
    return display_keystroke(keystrokes.front());
}

bool has_override(const Preferences& preferences, std::string_view command_id) {
    // Tells only that an entry exists, even one that effective_keystrokes passes over in favour of
    // the defaults.
    return preferences.shortcuts.contains(std::string(command_id));
}

std::optional<ShortcutOverrides> ShortcutRecorder::record_keystroke(
    const KeyPress& press, const ShortcutOverrides& overrides,
    std::span<const ConfigurableCommand> table, const ShortcutCheck& check) {
    if (!recording_) return std::nullopt;
    const bool any_modifier =
        press.control || press.alt || press.shift || press.platform || press.function;
    // Only Escape on its own cancels. With a modifier, as in ctrl-escape, it goes on as a
    // keystroke to record.
    if (press.key == "escape" && !any_modifier) {
        recording_.reset();
        problem_.reset();
        return std::nullopt;
    }
    const auto text = keystroke_text(press);
    if (!text) return std::nullopt;  // a lone modifier: keep waiting
    // An empty check accepts every keystroke.
    if (check) {
        if (auto refusal = check(*recording_, *text, overrides)) {
            // recording_ stays set after a refusal, so the next key press is another try for the
            // same command. The problem remains until a recording succeeds, Escape cancels, or the
            // command is reset.
            problem_ = ShortcutProblem{*recording_, std::move(*refusal)};
            return std::nullopt;
        }
    }
    ShortcutOverrides next = overrides;
    const auto* command = find_command(table, *recording_);
    // Compared by same_keystroke and not as plain text, because a default may be spelled
    // differently, such as "secondary-enter" for "ctrl-enter".
    const bool is_default =
        command != nullptr &&
        std::any_of(
            command->default_keystrokes.begin(), command->default_keystrokes.end(),
            [&](const std::string& d) { return shortcuts::keymap::same_keystroke(d, *text); });
    // A default is not stored as an override. For a command with defaults ctrl-e and f5, recording
    // f5 erases the entry, and both defaults apply again.
    if (is_default) {
        next.erase(*recording_);
    } else {
        next.insert_or_assign(*recording_, *text);
    }
    recording_.reset();
    problem_.reset();
    return next;
}

std::optional<ShortcutOverrides> ShortcutRecorder::reset_shortcut(std::string_view command_id,
                                                                  ShortcutOverrides overrides,
                                                                  const RestoreCheck& check) {
    if (check) {
        // The check sees the map with this command's override still in it.
        if (auto refusal = check(command_id, overrides)) {
            problem_ = ShortcutProblem{std::string(command_id), std::move(*refusal)};
            return std::nullopt;
        }
    }
    overrides.erase(std::string(command_id));
    // A refusal that belongs to another command stays, and a recording in progress is not ended.
    if (problem_ && problem_->command_id == command_id) problem_.reset();
    return overrides;
}

}  // namespace velmo::ui::app_state
