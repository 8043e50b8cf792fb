#pragma once

// Keystroke texts as Velmo writes them: modifier words each followed by "-", then the key name, in
// lower case ("secondary-shift-enter"; "secondary" is Ctrl here). Texts are compared only by their
// canonical form and shown through their display label.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::ui::shortcuts::keymap {

struct Keystroke {
    std::string key;  // "s", "enter", "f5", "-", "\\"
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;  // the Windows key
    bool function = false;

    bool operator==(const Keystroke&) const = default;
};

// None for an empty text, a text holding any Unicode white space, an unknown modifier word, a
// missing key or a bare modifier key.
std::optional<Keystroke> parse_keystroke(std::string_view text);

// "fn-", "ctrl-", "alt-", "win-", "shift-" for the flags set, in that order, then the key.
std::string canonical_text(const Keystroke& keystroke);

// The canonical text of a keystroke text ("secondary-enter" and "ctrl-enter" give "ctrl-enter");
// none when it does not parse.
std::optional<std::string> normalize_keystroke(std::string_view text);

// "Ctrl+Shift+Enter"; a text that does not parse comes back unchanged.
std::string display_keystroke(std::string_view text);
std::string display_keystroke(const Keystroke& keystroke);

// True for the texts of the same keystroke; two texts that both fail to parse count as equal.
bool same_keystroke(std::string_view a, std::string_view b);

// True for a key name that is a modifier pressed on its own ("shift", "control", "capslock", ...).
bool is_bare_modifier(std::string_view key);

}  // namespace velmo::ui::shortcuts::keymap
