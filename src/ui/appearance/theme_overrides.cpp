/*
 * Lays colour overrides over a theme by way of JSON: the configuration is written out, the
 * overridden members are set, and the result is parsed back. The input is never changed, and if
 * the parse refuses the result the whole set of overrides is dropped, not just the offending one.
 */
#include "ui/appearance/theme_overrides.h"

#include "lib/log.h"

namespace velmo::ui::appearance {

using Json = nlohmann::ordered_json;

Json& json_object_at(Json& value, std::initializer_list<std::string_view> path) {
    Json* current = &value;
    for (const std::string_view key : path) {
        if (!current->is_object()) *current = Json::object();
        // Indexing adds a missing member as null, which the next check turns into an object. For
        // {"highlight": 5} and the path highlight, syntax the result is {"highlight": {"syntax":
        // {}}}.
        current = &(*current)[std::string(key)];
    }
    if (!current->is_object()) *current = Json::object();
    return *current;
}

kit::ThemeConfig apply_theme_overrides(const kit::ThemeConfig& config, const TokenMap& overrides) {
    if (overrides.empty()) return config;
    Json json = kit::theme_config_to_json(config);
    json_object_at(json, {"highlight", "syntax"});
    for (const auto& [key, style] : overrides) {
        // Seven is the length of "syntax.", so the bare prefix names no token and is skipped;
        // "syntax.keyword" gives "keyword".
        if (key.starts_with("syntax.") && key.size() > 7) {
            Json& token = json_object_at(json, {"highlight", "syntax", key.substr(7)});
            // Only the parts that are set are written: a style with just bold keeps the theme's
            // colour. False counts as set, so bold false writes 400 over a theme's heavier weight.
            if (style.color) token["color"] = *style.color;
            if (style.bold) token["font_weight"] = *style.bold ? 700 : 400;
            if (style.italic) token["font_style"] = *style.italic ? "italic" : "normal";
        } else if (key == "editor.selection" && style.color) {
            json_object_at(json, {"colors"})["selection.background"] = *style.color;
        } else if (key == "editor.active_line" && style.color) {
            json_object_at(json, {"highlight"})["editor.active_line.background"] = *style.color;
        }
    }
    auto parsed = kit::theme_config_from_json(json);
    if (!parsed) {
        lib::log::warn("Failed to apply theme overrides: " + parsed.error());
        return config;
    }
    return std::move(*parsed);
}

kit::SharedThemeConfig customize_theme(const kit::SharedThemeConfig& config,
                                       const TokenMap& overrides) {
    if (overrides.empty() || !config) return config;
    kit::ThemeConfig customized = apply_theme_overrides(*config, overrides);
    // The new name also goes on when the overrides were refused and the copy is otherwise the
    // plain theme.
    customized.name = config->name + " (customized)";
    return std::make_shared<const kit::ThemeConfig>(std::move(customized));
}

}  // namespace velmo::ui::appearance
