#pragma once

// What the Theme & Appearance page shows, decided without a window: the family cards of one mode
// (the chosen one found by its id), the editor-font choices, the families item's default, and the
// messages of the theme file operations.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app_state/preferences.h"
#include "ui/appearance/theme_family.h"
#include "ui/theme_files/theme_files.h"

namespace velmo::ui::preferences_window {

struct FamilyCardModel {
    std::string id;
    std::string name;
    std::string card_id;    // "theme-<mode>-<id>"
    std::string delete_id;  // "theme-family-delete-<mode>-<id>"; empty for a built-in family
    bool selected = false;
    bool operator==(const FamilyCardModel&) const = default;
};

std::string_view mode_word(bool dark);  // "light" or "dark"

// One card per family in list order; selected when the family's id is the chosen id exactly.
std::vector<FamilyCardModel> family_cards(const appearance::Families& families,
                                          std::string_view chosen_id, bool dark);

// ("", "System Default") and then those of the ten editor fonts that are installed under exactly
// that name.
std::vector<std::pair<std::string, std::string>> editor_font_choices(
    std::span<const std::string> installed);

// The warning or error text key of a file that could not be imported.
std::string_view import_problem_key(const theme_files::ThemeFileError& error);

// The twelve lines of the colour preview editor.
std::string_view preview_sql();

}  // namespace velmo::ui::preferences_window
