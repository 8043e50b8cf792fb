/*
 * Checks how theme settings are edited and read back. An edit takes a Preferences value and
 * returns a changed one, which the tests often pass through normalize() to see what would be kept.
 * Edits made from the settings page, and the colours its pickers show, also depend on the global
 * kit theme: its dark flag picks the mode, so tests set that flag or call apply_theme before they
 * look.
 */
#include "ui/appearance/theme_choices.h"

#include <gtest/gtest.h>

#include "appearance_fixture.h"
#include "ui/appearance/grid_colors.h"

namespace velmo::ui::appearance {
namespace {

using app_state::ThemePreference;
using test::AppearanceTest;

// The value update_preferences would store.
Preferences normalized(Preferences p) {
    // The parameter is a copy, so the caller's preferences stay as they were and can start another
    // case.
    p.normalize();
    return p;
}

TEST_F(AppearanceTest, FamilyChoices) {
    prefs.theme_light = "dawn";
    prefs.theme_overrides["dawn"].light["syntax.keyword"] = {"#112233", {}, {}};

    // Only the light mode uses "dawn" here. It falls back to "indigo", and the overrides stored
    // for the deleted family go with it.
    const auto light_only = reset_deleted_family(prefs, "dawn");
    EXPECT_EQ(light_only.theme_light, "indigo");
    EXPECT_EQ(light_only.theme_dark, "indigo");
    EXPECT_FALSE(light_only.theme_overrides.contains("dawn"));

    // Dark is moved to "velmo" first so that it differs from the fallback: a reset that rewrote
    // both modes would leave "indigo" here.
    auto dark_kept = set_mode_theme(prefs, true, "velmo");
    dark_kept = reset_deleted_family(dark_kept, "dawn");
    EXPECT_EQ(dark_kept.theme_dark, "velmo");

    const auto both = select_theme_family(prefs, "custom-ocean");
    EXPECT_EQ(both.theme_light, "custom-ocean");
    EXPECT_EQ(both.theme_dark, "custom-ocean");
}

TEST_F(AppearanceTest, ClearingOneModeKeepsTheOther) {
    prefs.theme_overrides["velmo"].light["syntax.string"] = {"#111111", {}, {}};
    prefs.theme_overrides["velmo"].dark["syntax.string"] = {"#222222", {}, {}};
    // The last argument picks the mode, true for dark. The light map must keep its one entry.
    const auto cleared = normalized(clear_family_overrides(prefs, "velmo", true));
    ASSERT_TRUE(cleared.theme_overrides.contains("velmo"));
    EXPECT_TRUE(cleared.theme_overrides.at("velmo").dark.empty());
    EXPECT_EQ(cleared.theme_overrides.at("velmo").light.size(), 1U);

    // The family's entry stays when both modes are empty.
    const auto none_left = normalized(clear_family_overrides(cleared, "velmo", false));
    // Asserted first because at() throws on a missing key.
    ASSERT_TRUE(none_left.theme_overrides.contains("velmo"));
    EXPECT_TRUE(none_left.theme_overrides.at("velmo").light.empty());
}

TEST_F(AppearanceTest, TokenSettersAndNormalising) {
    const Preferences start = normalized(prefs);
    // bold on a grid key is stored, then dropped by normalising: the entry holds nothing
    EXPECT_EQ(normalized(set_token_bold(start, "indigo", false, "grid.null", true))
                  .theme_overrides.at("indigo")
                  .light.at("grid.null"),
              TokenStyle{});
    // a key outside the nineteen is dropped
    EXPECT_TRUE(normalized(set_token_color(start, "#123456", "indigo", false, "syntax.nope"))
                    .theme_overrides.at("indigo")
                    .light.empty());

    // Each step edits the result of the one before, so a setter that replaced the whole entry
    // would lose the colour or the bold set earlier.
    auto p = normalized(set_token_color(start, "#123456", "indigo", false, "syntax.keyword"));
    EXPECT_EQ(p.theme_overrides.at("indigo").light.at("syntax.keyword").color, "#123456");
    p = normalized(set_token_bold(p, "indigo", false, "syntax.keyword", true));
    p = normalized(set_token_italic(p, "indigo", false, "syntax.keyword", false));
    const TokenStyle expected{"#123456", true, false};
    EXPECT_EQ(p.theme_overrides.at("indigo").light.at("syntax.keyword"), expected);

    // clearing the only value of an entry keeps the entry: it is still an override
    auto cleared = normalized(set_token_color(
        normalized(set_token_color(start, "#ABCDEF", "indigo", true, "syntax.comment")),
        std::nullopt, "indigo", true, "syntax.comment"));
    // An erased entry would make at() throw, so this checks both that the entry is still there and
    // that it holds no value.
    EXPECT_EQ(cleared.theme_overrides.at("indigo").dark.at("syntax.comment"), TokenStyle{});

    // removing the last entry keeps the family's entry
    const auto removed = normalized(remove_token_override(p, "indigo", false, "syntax.keyword"));
    // Unlike clearing a colour with nullopt, removal takes the token's entry out. It was the only
    // one, so the light map ends up empty.
    ASSERT_TRUE(removed.theme_overrides.contains("indigo"));
    EXPECT_TRUE(removed.theme_overrides.at("indigo").light.empty());
}

TEST_F(AppearanceTest, EditsLandUnderTheFamilyTheUserSees) {
    prefs.theme_light = "custom-removed-by-hand";
    kit::Theme::global().set_dark(false);
    // The stored light id names no known family, so the target resolves to "indigo", the family
    // shown in its place.
    const ThemeTarget target = current_theme_target(prefs);
    EXPECT_EQ(target.family_id, "indigo");
    EXPECT_FALSE(target.dark);

    // The edit must go under "indigo" as well: stored under the unknown id, it would not belong to
    // the family on screen.
    const auto p = on_token_color_picked(prefs, QColor(255, 0, 0), "syntax.keyword");
    EXPECT_EQ(p.theme_overrides.at("indigo").light.at("syntax.keyword").color, "#FF0000");

    prefs.theme_dark = "dawn";
    // With the flag on, the same kind of call reads theme_dark and writes to the dark map of
    // "dawn".
    kit::Theme::global().set_dark(true);
    const auto d = on_token_bold_toggled(prefs, "syntax.type", true);
    EXPECT_EQ(d.theme_overrides.at("dawn").dark.at("syntax.type").bold, true);
    // The theme object is global and outlives this test, so dark mode is switched off again.
    kit::Theme::global().set_dark(false);
}

TEST_F(AppearanceTest, PickersFollowTheEffectiveColour) {
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    // Taken before any override exists, so this is the theme's own colour, which the restore step
    // must bring back.
    const QColor keyword = *kit::Theme::global().syntax("keyword")->color;

    std::optional<QColor> picker = QColor(1, 2, 3);
    int writes = 0;
    // A row ties a token key to a getter and a setter. The setter counts its calls, which tells a
    // skipped write from one that stores the same colour again.
    const ColorPickerRow rows[] = {{"syntax.keyword", [&] { return picker; },
                                    [&](const std::optional<QColor>& c) {
                                        picker = c;
                                        ++writes;
                                    }}};
    // #0A0B0C is 10, 11, 12 in decimal, unlike the picker's starting 1, 2, 3, so the first sync
    // has to write.
    auto overridden = set_token_color(prefs, "#0A0B0C", "indigo", false, "syntax.keyword");
    sync_color_pickers(overridden, rows);
    EXPECT_EQ(picker, QColor(10, 11, 12));

    // after "Restore Theme Default" the picker shows the theme's colour again
    sync_color_pickers(on_token_restore(overridden, "syntax.keyword"), rows);
    EXPECT_EQ(picker, keyword);
    // One write for the override and one for the restored colour.
    EXPECT_EQ(writes, 2);
    sync_color_pickers(prefs, rows);  // already showing it: not touched
    EXPECT_EQ(writes, 2);
}

TEST_F(AppearanceTest, EffectiveColoursWhenNotOverridden) {
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    const auto& theme = kit::Theme::global();
    // Without an override the colour comes from one of several places, by token: a theme colour
    // under another name, the highlight colours, or the current grid colours.
    EXPECT_EQ(effective_token_color(prefs, "editor.selection"),
              theme.color("selection.background"));
    EXPECT_EQ(effective_token_color(prefs, "editor.active_line"),
              theme.highlight_color("editor.active_line.background"));
    EXPECT_EQ(effective_token_color(prefs, "grid.deleted"), GridColors::current().deleted);
    // An unknown style yields no value rather than some default colour.
    EXPECT_EQ(effective_token_color(prefs, "syntax.no_such_style"), std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::appearance
