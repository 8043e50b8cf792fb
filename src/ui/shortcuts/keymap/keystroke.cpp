/*
 * Turns keystroke texts into Keystroke values and these back into two kinds of text.
 * parse_keystroke is the one place that takes a text apart; normalize_keystroke, same_keystroke
 * and the text form of display_keystroke go through it, so they accept the same spellings.
 * canonical_text serves comparison and display_keystroke serves the user, and the two order the
 * modifiers differently.
 */
#include "ui/shortcuts/keymap/keystroke.h"

#include <array>
#include <cstdint>

#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

// Sets the flag as it accepts the word: each assignment is also the true that is returned. A
// repeated word, as in "ctrl-ctrl-s", only sets its flag again.
bool take_modifier(std::string_view word, Keystroke& stroke) {
    if (word == "ctrl" || word == "secondary") return stroke.control = true;
    if (word == "alt") return stroke.alt = true;
    if (word == "shift") return stroke.shift = true;
    if (word == "win" || word == "cmd" || word == "super") return stroke.platform = true;
    if (word == "fn") return stroke.function = true;
    return false;
}

std::string key_label(std::string_view key) {
    struct Name {
        std::string_view key;
        std::string_view shown;
    };
    static constexpr std::array<Name, 16> names = {{
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"enter", "Enter"},
        {"delete", "Delete"},
        {"backspace", "Backspace"},
        {"escape", "Esc"},
        {"pageup", "Page Up"},
        {"pagedown", "Page Down"},
        {"ctrl", "Ctrl"},
        {"alt", "Alt"},
        {"shift", "Shift"},
        {"cmd", "Win"},
        {"win", "Win"},
        {"super", "Win"},
    }};
    if (key.empty()) return {};
    for (const auto& name : names)
        if (name.key == key) return std::string(name.shown);
    // A key outside the table just gets its first letter raised: "f5" gives "F5".
    std::string out(key);
    out[0] = lib::ascii_upper(out[0]);
    return out;
}

}  // namespace

std::optional<Keystroke> parse_keystroke(std::string_view text) {
    if (text.empty() || !lib::is_free_of_white_space(text)) return std::nullopt;
    // rest and modifiers are views into this string, so it has to stay in scope until the parse
    // ends.
    const std::string lowered = lib::ascii_lower(text);
    std::string_view rest = lowered;
    Keystroke stroke;
    std::string_view modifiers;
    if (rest == "-") {
        stroke.key = "-";
    } else if (rest.ends_with("--")) {
        // The minus key after its modifiers: "secondary--".
        stroke.key = "-";
        // Dropping both dashes leaves "secondary"; a bare "--" leaves nothing and is refused.
        modifiers = rest.substr(0, rest.size() - 2);
        if (modifiers.empty()) return std::nullopt;
    } else {
        // The key follows the last dash: "secondary-shift-i" splits into "secondary-shift" and
        // "i". "ctrl-" has no key and "-s" no modifier, so both are refused.
        const auto last = rest.rfind('-');
        if (last == std::string_view::npos) {
            stroke.key = std::string(rest);
        } else {
            stroke.key = std::string(rest.substr(last + 1));
            modifiers = rest.substr(0, last);
            if (stroke.key.empty() || modifiers.empty()) return std::nullopt;
        }
    }
    while (!modifiers.empty()) {
        const auto dash = modifiers.find('-');
        if (!take_modifier(modifiers.substr(0, dash), stroke)) return std::nullopt;
        if (dash == std::string_view::npos) break;
        modifiers.remove_prefix(dash + 1);
        // A dash with no word after it, as in "ctrl--s", where modifiers starts as "ctrl-".
        if (modifiers.empty()) return std::nullopt;
    }
    return stroke;
}

// The fixed order gives "shift-ctrl-s" and "ctrl-shift-s" one text, "ctrl-shift-s".
std::string canonical_text(const Keystroke& s) {
    std::string out;
    if (s.function) out += "fn-";
    if (s.control) out += "ctrl-";
    if (s.alt) out += "alt-";
    if (s.platform) out += "win-";
    if (s.shift) out += "shift-";
    return out + s.key;
}

std::optional<std::string> normalize_keystroke(std::string_view text) {
    const auto stroke = parse_keystroke(text);
    if (!stroke) return std::nullopt;
    return canonical_text(*stroke);
}

// Shift comes before Win here, unlike in canonical_text: "win-shift-s" is shown as "Shift+Win+S".
std::string display_keystroke(const Keystroke& s) {
    std::string out;
    const auto part = [&](std::string_view text) {
        if (!out.empty()) out += '+';
        out += text;
    };
    if (s.control) part("Ctrl");
    if (s.alt) part("Alt");
    if (s.shift) part("Shift");
    if (s.platform) part("Win");
    const std::string key = key_label(s.key);
    if (!key.empty()) part(key);
    return out;
}

std::string display_keystroke(std::string_view text) {
    const auto stroke = parse_keystroke(text);
    if (!stroke) return std::string(text);
    return display_keystroke(*stroke);
}

bool same_keystroke(std::string_view a, std::string_view b) {
    return normalize_keystroke(a) == normalize_keystroke(b);
}

// The list differs from the words take_modifier reads: it has "control" and "platform", not "ctrl"
// and "win".
bool is_bare_modifier(std::string_view key) {
    constexpr std::array<std::string_view, 7> names = {"alt",      "cmd",      "shift",   "control",
                                                       "platform", "function", "capslock"};
    for (const auto name : names)
        if (name == key) return true;
    return false;
}

}  // namespace velmo::ui::shortcuts::keymap
