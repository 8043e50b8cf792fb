#include "ui/app_state/shortcut_overrides.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmo::ui::app_state {
namespace {

struct Keystroke {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool win = false;
    bool fn = false;
    std::string key;
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_lone_modifier(std::string_view key) {
    constexpr std::array<std::string_view, 7> names = {"alt",      "cmd",      "shift",   "control",
                                                       "platform", "function", "capslock"};
    return std::find(names.begin(), names.end(), key) != names.end();
}

// Sets the flag of a modifier word; false when the word is not one.
bool take_modifier(std::string_view word, Keystroke& stroke) {
    if (word == "ctrl" || word == "control" || word == "secondary") return stroke.ctrl = true;
    if (word == "alt") return stroke.alt = true;
    if (word == "shift") return stroke.shift = true;
    if (word == "win" || word == "cmd" || word == "super" || word == "platform")
        return stroke.win = true;
    if (word == "fn" || word == "function") return stroke.fn = true;
    return false;
}

std::optional<Keystroke> parse(std::string_view text) {
    const std::string lowered = lower(text);
    std::string_view rest = lowered;
    Keystroke stroke;
    // The minus key itself: "-" alone or at the end after a separator ("ctrl--").
    if (rest == "-" || rest.ends_with("--")) {
        stroke.key = "-";
        rest = rest.substr(0, rest.size() - 1);
        if (!rest.empty()) rest.remove_suffix(1);
        if (rest.empty()) return stroke;
    } else {
        const auto last = rest.rfind('-');
        stroke.key = std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
        rest = last == std::string_view::npos ? std::string_view{} : rest.substr(0, last);
        if (stroke.key.empty() || is_lone_modifier(stroke.key)) return std::nullopt;
        if (rest.empty()) return stroke;
    }
    while (!rest.empty()) {
        const auto dash = rest.find('-');
        const auto word = rest.substr(0, dash);
        if (!take_modifier(word, stroke)) return std::nullopt;
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
        if (rest.empty()) return std::nullopt;
    }
    return stroke;
}

std::string text_of(const Keystroke& s) {
    std::string out;
    if (s.ctrl) out += "ctrl-";
    if (s.alt) out += "alt-";
    if (s.shift) out += "shift-";
    if (s.win) out += "win-";
    if (s.fn) out += "fn-";
    return out + s.key;
}

std::string key_display_name(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"enter", "Enter"},   {"escape", "Esc"},     {"backspace", "Backspace"},
        {"delete", "Delete"}, {"tab", "Tab"},        {"space", "Space"},
        {"up", "Up"},         {"down", "Down"},      {"left", "Left"},
        {"right", "Right"},   {"pageup", "Page Up"}, {"pagedown", "Page Down"},
        {"home", "Home"},     {"end", "End"},        {"insert", "Insert"},
    };
    if (auto it = names.find(key); it != names.end()) return it->second;
    std::string out = key;
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

const ConfigurableCommand* find_command(std::span<const ConfigurableCommand> table,
                                        std::string_view id) {
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const ConfigurableCommand& c) { return c.id == id; });
    return it == table.end() ? nullptr : &*it;
}

// Two texts that both fail to parse count as the same keystroke.
bool same_keystroke(std::string_view a, std::string_view b) {
    return normalize_keystroke(a) == normalize_keystroke(b);
}

}  // namespace

std::optional<std::string> keystroke_text(const KeyPress& press) {
    if (press.key.empty() || is_lone_modifier(press.key)) return std::nullopt;
    Keystroke stroke{press.control,  press.alt,      press.shift,
                     press.platform, press.function, lower(press.key)};
    return text_of(stroke);
}

std::optional<std::string> normalize_keystroke(std::string_view text) {
    auto stroke = parse(text);
    if (!stroke) return std::nullopt;
    return text_of(*stroke);
}

std::string display_keystroke(std::string_view text) {
    auto stroke = parse(text);
    if (!stroke) return std::string(text);
    std::string out;
    if (stroke->ctrl) out += "Ctrl+";
    if (stroke->alt) out += "Alt+";
    if (stroke->shift) out += "Shift+";
    if (stroke->win) out += "Win+";
    if (stroke->fn) out += "Fn+";
    return out + key_display_name(stroke->key);
}

std::vector<std::string> effective_keystrokes(const ConfigurableCommand& command,
                                              const ShortcutOverrides& overrides) {
    if (auto it = overrides.find(command.id); it != overrides.end() && parse(it->second)) {
        return {it->second};
    }
    return command.default_keystrokes;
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
    return preferences.shortcuts.contains(std::string(command_id));
}

std::optional<ShortcutOverrides> ShortcutRecorder::record_keystroke(
    const KeyPress& press, const ShortcutOverrides& overrides,
    std::span<const ConfigurableCommand> table, const ShortcutCheck& check) {
    if (!recording_) return std::nullopt;
    const bool any_modifier =
        press.control || press.alt || press.shift || press.platform || press.function;
    if (press.key == "escape" && !any_modifier) {
        recording_.reset();
        problem_.reset();
        return std::nullopt;
    }
    const auto text = keystroke_text(press);
    if (!text) return std::nullopt;  // a lone modifier: keep waiting
    if (check) {
        if (auto refusal = check(*recording_, *text, overrides)) {
            problem_ = ShortcutProblem{*recording_, std::move(*refusal)};
            return std::nullopt;
        }
    }
    ShortcutOverrides next = overrides;
    const auto* command = find_command(table, *recording_);
    const bool is_default =
        command != nullptr &&
        std::any_of(command->default_keystrokes.begin(), command->default_keystrokes.end(),
                    [&](const std::string& d) { return same_keystroke(d, *text); });
    if (is_default) {
        next.erase(*recording_);
    } else {
        next.insert_or_assign(*recording_, *text);
    }
    recording_.reset();
    problem_.reset();
    return next;
}

ShortcutOverrides ShortcutRecorder::reset_shortcut(std::string_view command_id,
                                                   ShortcutOverrides overrides) {
    overrides.erase(std::string(command_id));
    if (problem_ && problem_->command_id == command_id) problem_.reset();
    return overrides;
}

}  // namespace velmo::ui::app_state
