#pragma once

// The user's colour overrides laid over a kit theme configuration: "syntax.<token>" styles,
// "editor.selection" and "editor.active_line". Other keys (the grid colours) leave it alone.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {

// The object at the end of `path`, replacing whatever is not an object on the way.
nlohmann::ordered_json& json_object_at(nlohmann::ordered_json& value,
                                       std::initializer_list<std::string_view> path);

// A new configuration with the overrides laid over it; a copy when the set is empty, or when the
// result is refused (logged as "Failed to apply theme overrides: ...").
kit::ThemeConfig apply_theme_overrides(const kit::ThemeConfig& config, const TokenMap& overrides);

// The same shared configuration for an empty set; otherwise the overridden copy named
// `<name> (customized)`.
kit::SharedThemeConfig customize_theme(const kit::SharedThemeConfig& config,
                                       const TokenMap& overrides);

}  // namespace velmo::ui::appearance
