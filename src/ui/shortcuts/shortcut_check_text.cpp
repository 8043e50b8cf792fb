/*
 * Adapts the keymap layer's command table, checks and key events to the types the shortcut
 * recorder works with. The two check functions hand out callables that run a keymap check and pass
 * it through refusal, which asks check_message for the text; a key already in use brings in
 * used_by_name as well. The callables capture nothing, so they can be kept and called later.
 */
#include "ui/shortcuts/shortcut_check_text.h"

#include <QKeyEvent>

#include "ui/kit/text.h"
#include "ui/shortcuts/dispatcher.h"

namespace velmo::ui::shortcuts {
namespace {

// No value means accepted; a string is the reason to show, translated when the check runs.
std::optional<std::string> refusal(const keymap::ShortcutCheck& check) {
    if (check.accepted()) return std::nullopt;
    return kit::to_utf8(check_message(check));
}

}  // namespace

QString used_by_name(const keymap::ShortcutCheck& check) {
    if (check.kind != keymap::ShortcutCheck::Kind::UsedBy) return {};
    if (!check.used_by_command.empty()) {
        const auto* command = keymap::find_shortcut_command(check.used_by_command);
        // An id that is not in the command table gives an empty name.
        return command ? kit::tr(command->label_key) : QString();
    }
    // A fixed binding: its action's own label, "shortcuts.action.filter_bar.InsertFilter".
    const std::string_view action = check.used_by_action;
    // Only the first "::" becomes a dot; an action without one, say "Quit", gives
    // "shortcuts.action.Quit".
    const auto colons = action.find("::");
    std::string key = "shortcuts.action.";
    if (colons == std::string_view::npos) {
        key += action;
    } else {
        key += action.substr(0, colons);
        key += '.';
        key += action.substr(colons + 2);
    }
    return kit::tr(key);
}

QString check_message(const keymap::ShortcutCheck& check) {
    using Kind = keymap::ShortcutCheck::Kind;
    switch (check.kind) {
        case Kind::Accepted:
            return {};
        case Kind::NeedsModifier:
            return kit::tr("prefs.shortcuts.error_needs_modifier_windows");
        case Kind::Reserved:
            return kit::tr("prefs.shortcuts.error_reserved_windows");
        case Kind::UsedBy:
            return kit::tr("prefs.shortcuts.error_used_by",
                           {{"name", kit::to_utf8(used_by_name(check))}});
    }
    // Reached only by a value outside the four kinds; with no default case, a compiler can warn
    // when a new kind is not handled.
    return {};
}

std::vector<app_state::ConfigurableCommand> recorder_command_table() {
    std::vector<app_state::ConfigurableCommand> out;
    for (const auto& command : keymap::shortcut_commands())
        out.push_back({std::string(command.id),
                       std::vector<std::string>(command.defaults.begin(), command.defaults.end())});
    return out;
}

app_state::ShortcutCheck recorder_check() {
    return [](std::string_view id, std::string_view keystroke,
              const app_state::ShortcutOverrides& overrides) {
        return refusal(keymap::check_new_shortcut(id, keystroke, overrides));
    };
}

app_state::RestoreCheck recorder_restore_check() {
    return [](std::string_view id, const app_state::ShortcutOverrides& overrides) {
        return refusal(keymap::check_restore_default(id, overrides));
    };
}

app_state::KeyPress key_press_of(const QKeyEvent& event) {
    app_state::KeyPress press;
    const auto strokes = keystrokes_of(event);
    const auto modifiers = event.modifiers();
    press.control = modifiers.testFlag(Qt::ControlModifier);
    press.alt = modifiers.testFlag(Qt::AltModifier);
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    press.platform = modifiers.testFlag(Qt::MetaModifier);
    // Key and Shift are taken from the same stroke, replacing the event's own Shift flag, so the
    // two stay consistent with each other.
    if (!strokes.empty()) {
        press.key = strokes.front().key;
        press.shift = strokes.front().shift;
        return press;
    }
    // The event gave no stroke, so the key is named from its key code alone.
    press.key = bare_modifier_name(event.key());
    return press;
}

}  // namespace velmo::ui::shortcuts
