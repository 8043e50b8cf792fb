#pragma once

// The theme families the user can choose: the four built in, then those imported from theme files
// in the order of their registration. A family is a name whose two themes, name + " Light" and
// name + " Dark", sit in the kit's theme registry. UI thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app_state/preferences.h"
#include "ui/kit/theme.h"

namespace velmo::ui::appearance {

using app_state::TokenStyle;
using TokenMap = std::map<std::string, TokenStyle>;

struct ThemeFamily {
    std::string id;
    std::string name;
    TokenMap grid_light;  // grid colours the family's theme file declares for its light theme
    TokenMap grid_dark;
    bool built_in = false;
    bool operator==(const ThemeFamily&) const = default;
};

using SharedThemeFamily = std::shared_ptr<const ThemeFamily>;
using Families = std::vector<SharedThemeFamily>;

struct BuiltinFamily {
    std::string_view id;
    std::string_view name;
    std::string_view (*document)();  // its theme document, packed into the program
};
// "indigo", "cupertino", "velmo", "dawn", in that order.
const std::vector<BuiltinFamily>& builtin_families();

// Loads every built-in document into the kit registry once and sets the family list to the four.
void ensure_builtin_families();
// The registered families (the built-in ones first; their documents load as their themes are
// asked for).
const Families& families();
// Replaces any family of the same id (built-in or not) and appends the new one at the end.
void register_family(SharedThemeFamily family);
// Removes the imported families of that id; a built-in family stays.
void unregister_family(std::string_view id);

// The family of that id (byte for byte), else "indigo", else a fallback "indigo" family that has
// no themes of its own. Before the list exists the built-in families are searched.
SharedThemeFamily theme_family_or_default(std::string_view id);
// Parses the built-in family's document on a thread of its own, so that the first look at its
// themes finds it parsed, or waits for that parse to end. Nothing for an id not built in.
void parse_builtin_family_ahead(std::string_view id);
// The family's theme for the mode from the kit registry: name + " Light" / " Dark" (a built-in
// family's document is loaded first).
kit::SharedThemeConfig theme_for_mode(const ThemeFamily& family, bool dark);

// Test support: forgets the list and the imported families' themes, so the next use loads the
// built-in families again.
void reset_families_for_tests();

}  // namespace velmo::ui::appearance
