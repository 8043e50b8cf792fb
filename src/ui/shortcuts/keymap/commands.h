#pragma once

// The 29 commands whose shortcuts the user can change, their effective keystrokes under the
// preferences' override map, and the check a newly recorded or restored shortcut must pass.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shortcuts/keymap/binding.h"

namespace velmo::ui::shortcuts::keymap {

using ShortcutOverrides = std::map<std::string, std::string>;  // command id -> keystroke text

enum class ShortcutGroup { Query, Data, Tabs, Global };

struct ShortcutCommand {
    std::string_view id;         // "query.execute", as stored in the preferences
    std::string_view label_key;  // "prefs.shortcuts.cmd.execute"
    std::vector<std::string_view> defaults;
    std::vector<std::optional<std::string_view>> contexts;  // none: every view
    std::string_view action;                                // the action each binding dispatches
    ShortcutGroup group;
};

std::span<const ShortcutCommand> shortcut_commands();
// True when a keystroke bound to both commands would reach both in one key context: one of them
// is bound everywhere, or both in the same context. Two such commands must not share a key.
bool contexts_meet(const ShortcutCommand& a, const ShortcutCommand& b);
const ShortcutCommand* find_shortcut_command(std::string_view id);

std::string_view group_label_key(ShortcutGroup group);

std::span<const std::string_view> reserved_shortcuts();          // 17 texts
std::span<const std::string_view> reserved_shortcuts_windows();  // 2 texts

// The override alone when it parses and has no Windows key, else the defaults; later texts with
// the canonical text of an earlier one are dropped.
std::vector<std::string> effective_keystrokes(const ShortcutCommand& command,
                                              const ShortcutOverrides& overrides);
std::vector<std::string> effective_keystrokes(std::string_view command_id,
                                              std::vector<std::string> defaults,
                                              const ShortcutOverrides& overrides);

// One binding per effective keystroke and context of every command, in table order.
std::vector<Binding> bind_configurable_commands(const ShortcutOverrides& overrides);

// The entries that have no effect (unknown id, text that does not parse or has the Windows key),
// in id order.
std::vector<std::pair<std::string, std::string>> ignored_overrides(
    const ShortcutOverrides& overrides);

// The outcome of a check. `used_by_command` is the id of the other configurable command, or empty
// when the keystroke belongs to a fixed binding, whose action `used_by_action` then names.
struct ShortcutCheck {
    enum class Kind { Accepted, NeedsModifier, Reserved, UsedBy };
    Kind kind = Kind::Accepted;
    std::string used_by_command;
    std::string used_by_action;

    bool accepted() const { return kind == Kind::Accepted; }
    bool operator==(const ShortcutCheck&) const = default;

    static ShortcutCheck accepted_check() { return {}; }
    static ShortcutCheck needs_modifier() { return {Kind::NeedsModifier, {}, {}}; }
    static ShortcutCheck reserved() { return {Kind::Reserved, {}, {}}; }
    static ShortcutCheck used_by(std::string command, std::string action) {
        return {Kind::UsedBy, std::move(command), std::move(action)};
    }
};

// The check of a keystroke recorded for `command_id`: it needs Ctrl, Alt or the Windows key unless
// it is F1-F12, must not be reserved, and must not be bound already, by another command's
// effective keystrokes or by a fixed binding, in any context the command is bound in. The
// command's own default is checked like any other keystroke.
ShortcutCheck check_new_shortcut(std::string_view command_id, std::string_view keystroke,
                                 const ShortcutOverrides& overrides);

// The check of "Restore Default": every default keystroke of the command must be free in the
// command's contexts once its override is gone. Accepted for an id outside the table.
ShortcutCheck check_restore_default(std::string_view command_id,
                                    const ShortcutOverrides& overrides);

}  // namespace velmo::ui::shortcuts::keymap
