#pragma once

// Pieces of the theme-file form shared by the export and the theme files: an entry's fixed
// members, the grid colours under "x-velmo-grid", and the pretty text.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {

using ThemeJson = nlohmann::ordered_json;

// Sets "name" (family name + " Light" / " Dark"), "is_default" false and "mode"; members already
// there keep their place, new ones are appended.
void normalize_theme_entry(ThemeJson& entry, std::string_view family_name, bool dark);
// Removes every null member of every object, arrays' objects included; null elements stay.
void strip_nulls(ThemeJson& value);
// The strict grid colours of an "x-velmo-grid" value: "grid.<member>" with upper-case digits.
TokenMap grid_entries(const ThemeJson& value);
// The "grid." entries with a colour, as {"deleted": ..., "null": ...}; empty when none.
ThemeJson grid_colours_object(const TokenMap& overrides);
// Two-space pretty JSON; none when the value cannot be written (text that is not UTF-8).
std::optional<std::string> to_pretty_json(const ThemeJson& value);

}  // namespace velmo::ui::appearance
