/*
 * Turns theme families, installed font names and import errors into card models, choice pairs and
 * text keys. The functions share no state; family_cards takes the word for its widget ids from
 * mode_word. The font list holds text translated during the call, so a language switch needs a new
 * call, while an import error yields a key for the caller to translate.
 */
#include "ui/preferences_window/theme_page_model.h"

#include <algorithm>

#include "lib/i18n.h"

namespace velmo::ui::preferences_window {

std::string_view mode_word(bool dark) {
    return dark ? "dark" : "light";
}

std::vector<FamilyCardModel> family_cards(const appearance::Families& families,
                                          std::string_view chosen_id, bool dark) {
    std::vector<FamilyCardModel> out;
    const std::string mode(mode_word(dark));
    for (const auto& family : families) {
        FamilyCardModel card;
        card.id = family->id;
        card.name = family->name;
        // A family with the id "nord" gets "theme-dark-nord" in the dark list; the mode keeps it
        // apart from the same family's card in the light list.
        card.card_id = "theme-" + mode + "-" + family->id;
        if (!family->built_in) card.delete_id = "theme-family-delete-" + mode + "-" + family->id;
        card.selected = family->id == chosen_id;
        out.push_back(std::move(card));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> editor_font_choices(
    std::span<const std::string> installed) {
    static constexpr std::string_view kFonts[] = {
        "SF Mono",         "Menlo",         "Monaco", "JetBrains Mono", "Fira Code",
        "Source Code Pro", "Cascadia Code", "Hack",   "IBM Plex Mono",  "Courier New"};
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("", lib::i18n::t("prefs.system_default"));
    // Walking kFonts rather than the installed names keeps the table's order and lists a font once
    // even if it is installed twice.
    for (std::string_view font : kFonts)
        if (std::find(installed.begin(), installed.end(), font) != installed.end())
            out.emplace_back(font, font);
    return out;
}

std::string_view import_problem_key(const theme_files::ThemeFileError& error) {
    if (error.kind == theme_files::ThemeFileError::Kind::Read) return "prefs.theme.read_failed";
    // There is no default case, so a compiler can warn about a new enumerator left out here; a
    // value without its own key ends at the general one below.
    switch (error.problem) {
        case theme_files::ThemeProblem::MissingLight:
            return "prefs.theme.missing_light";
        case theme_files::ThemeProblem::MissingDark:
            return "prefs.theme.missing_dark";
        case theme_files::ThemeProblem::NotAVelmoTheme:
            break;
    }
    return "prefs.theme.not_theme_file";
}

std::string_view preview_sql() {
    return "-- Sample query 1 --\n"
           "SELECT `id`, \"name\", COUNT(*) AS total, NOW()\n"
           "FROM `users`\n"
           "WHERE status = 'active' AND score > 10\n"
           "ORDER BY id DESC\n"
           "LIMIT 20;\n"
           "\n"
           "-- Sample query 2 --\n"
           "SELECT u.name, o.amount * 1.5, 'paid'\n"
           "FROM \"orders\" AS o\n"
           "JOIN users u ON u.id = o.user_id\n"
           "WHERE o.created_at > NOW() - 3.14;\n";
}

}  // namespace velmo::ui::preferences_window
