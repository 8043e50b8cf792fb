/*
 * Reads and writes the parts of a theme file that the kit's own theme form does not settle: the
 * fixed members of an entry, the grid colours and the final text. Grid colours travel both ways
 * through one list of member names, so a name outside it is neither read nor written.
 */
#include "ui/appearance/theme_document.h"

#include "ui/appearance/color_text.h"

namespace velmo::ui::appearance {
namespace {

constexpr std::string_view kGridMembers[] = {"null", "modified", "inserted", "deleted", "selected"};

}  // namespace

void normalize_theme_entry(ThemeJson& entry, std::string_view family_name, bool dark) {
    // Indexing an array, string or number by name would throw, so such an entry is first replaced
    // by an empty object.
    if (!entry.is_object()) entry = ThemeJson::object();
    entry["name"] = std::string(family_name) + (dark ? " Dark" : " Light");
    entry["is_default"] = false;
    entry["mode"] = dark ? "dark" : "light";
}

void strip_nulls(ThemeJson& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                // erase returns the member after the removed one, so only the other branch
                // advances. The end is asked for on each pass because ordered_json keeps its
                // members in a vector, which erase shortens.
                it = value.erase(it);
            } else {
                strip_nulls(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) strip_nulls(element);
    }
}

TokenMap grid_entries(const ThemeJson& value) {
    TokenMap out;
    if (!value.is_object()) return out;
    for (std::string_view member : kGridMembers) {
        const auto it = value.find(std::string(member));
        // A member of another type, or text that is no colour, drops only itself; the remaining
        // members are still read.
        if (it == value.end() || !it->is_string()) continue;
        if (auto colour = parse_hex_color(it->get_ref<const std::string&>()))
            out["grid." + std::string(member)] = {std::move(*colour), std::nullopt, std::nullopt};
    }
    return out;
}

ThemeJson grid_colours_object(const TokenMap& overrides) {
    ThemeJson out = ThemeJson::object();
    for (const auto& [key, style] : overrides) {
        if (!key.starts_with("grid.") || !style.color) continue;
        // Five is the length of "grid.": "grid.deleted" gives "deleted", while "grid.other"
        // matches no known member and is left out.
        const std::string member = key.substr(5);
        for (std::string_view known : kGridMembers)
            if (member == known) out[member] = *style.color;
    }
    return out;
}

std::optional<std::string> to_pretty_json(const ThemeJson& value) {
    try {
        // dump throws on text that is not UTF-8.
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace velmo::ui::appearance
