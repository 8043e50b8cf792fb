#pragma once

// Colour texts of the override model ("#" and 6 or 8 upper-case hex digits), grid-map merging and
// the ids derived from family names.

#include <QColor>
#include <optional>
#include <string>
#include <string_view>

#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {

// Trimmed, "#" and exactly 6 or 8 hex digits, returned upper-cased; nothing otherwise.
std::optional<std::string> parse_hex_color(std::string_view text);
// "#RRGGBB", or "#RRGGBBAA" when the colour is not opaque.
std::string hex_color_text(const QColor& color);
// The family's grid map with the "grid." entries of the overrides laid over it.
TokenMap merge_grid_overrides(const TokenMap& family_grid, const TokenMap& overrides);
// Lower-case ASCII letters and digits, other runs as one "-", trimmed of "-"; "imported" if empty.
std::string family_id_from_name(std::string_view name);

}  // namespace velmo::ui::appearance
