/*
 * Turns preferences into an applied theme and checks the result for family choice, fallbacks,
 * overrides, grid colours, fonts, the system mode and window backgrounds. Most tests fill `prefs`,
 * call `apply_theme` with a fallback monospace family, and read back the global kit theme,
 * `applied_family()` or `GridColors::current()`. Those results outlive a test, so the fixture
 * resets the families and the applied state before each one. Tests that install hooks or add a kit
 * theme take them out again at their end.
 */
#include "ui/appearance/apply_theme.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QWidget>

#include "appearance_fixture.h"
#include "support/qt_application.h"
#include "ui/appearance/grid_colors.h"
#include "ui/appearance/system_appearance.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::appearance {
namespace {

using app_state::ThemePreference;
using test::AppearanceTest;

kit::Theme& kit_theme() {
    return kit::Theme::global();
}

// Builds a family from its tokens alone and registers no kit theme for it. Shown as it is, such a
// family gets Indigo's theme; a test that wants its own adds a kit theme named after the family
// and mode, as "Glass Light" for "Glass".
SharedThemeFamily family_with_grid(std::string id, std::string name, TokenMap light,
                                   TokenMap dark = {}) {
    return std::make_shared<const ThemeFamily>(
        ThemeFamily{std::move(id), std::move(name), std::move(light), std::move(dark), false});
}

TEST_F(AppearanceTest, EachModeShowsItsFamilyAndAModeSwitchRebuildsNothing) {
    prefs.theme_light = "indigo";
    prefs.theme_dark = "dawn";
    prefs.theme = ThemePreference::Dark;
    apply_theme(prefs, "monospace");
    EXPECT_TRUE(kit_theme().is_dark());
    EXPECT_EQ(kit_theme().current_config()->name, "Dawn Dark");
    // Copies of the smart pointers keep both configurations alive. A rebuilt one could therefore
    // not land on the same address, and equal addresses after the switch prove that nothing was
    // rebuilt.
    const auto light_before = applied_family()->light_theme;
    const auto dark_before = applied_family()->dark_theme;

    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    EXPECT_FALSE(kit_theme().is_dark());
    EXPECT_EQ(kit_theme().current_config()->name, "Indigo Light");
    EXPECT_EQ(applied_family()->light_theme.get(), light_before.get());
    EXPECT_EQ(applied_family()->dark_theme.get(), dark_before.get());
    EXPECT_EQ(kit_theme().light_config().get(), light_before.get());
}

TEST_F(AppearanceTest, UnknownFamilyWarnsOnceAndShowsIndigo) {
    // The id is "indigo"; ids are matched with their case, so the capital letter makes this an
    // unknown family. The second "Indigo" in the expected warning is the fallback's display name.
    prefs.theme_light = "Indigo";
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    EXPECT_EQ(kit_theme().current_config()->name, "Indigo Light");
    EXPECT_EQ(count(new_log(), "WARN Unknown theme family Indigo, falling back to Indigo"), 1U)
        << new_log();
}

TEST_F(AppearanceTest, FamilyWithoutItsThemesBorrowsIndigosSilently) {
    register_family(family_with_grid("custom-bare", "Bare", {}));
    prefs.theme_dark = "custom-bare";
    prefs.theme = ThemePreference::Dark;
    apply_theme(prefs, "monospace");
    EXPECT_EQ(kit_theme().current_config()->name, "Indigo Dark");
    // Only the theme is borrowed: the applied family stays the one that was asked for. Its id is
    // registered, which is why no warning may appear.
    EXPECT_EQ(applied_family()->dark_family->id, "custom-bare");
    EXPECT_EQ(new_log().find("Unknown theme family"), std::string::npos) << new_log();
}

TEST_F(AppearanceTest, OverridesCustomiseOnlyTheirFamilyAndMode) {
    prefs.theme_light = "velmo";
    prefs.theme_dark = "velmo";
    prefs.theme_overrides["velmo"].dark["syntax.keyword"] = {"#FF0000", {}, {}};
    // Neither mode shows this family, so its override must leave no trace: the light configuration
    // below keeps its plain name, without "(customized)".
    prefs.theme_overrides["indigo"].light["syntax.keyword"] = {"#00FF00", {}, {}};
    prefs.theme = ThemePreference::Dark;
    apply_theme(prefs, "monospace");
    EXPECT_EQ(kit_theme().dark_config()->name, "Velmo Dark (customized)");
    EXPECT_EQ(kit_theme().light_config()->name, "Velmo Light");
    EXPECT_EQ(kit_theme().syntax("keyword")->color, QColor(255, 0, 0));

    // A changed set rebuilds the configuration.
    const auto before = kit_theme().dark_config();
    prefs.theme_overrides["velmo"].dark["syntax.keyword"] = {"#0000FF", {}, {}};
    apply_theme(prefs, "monospace");
    // `before` still holds the old configuration, so a different address means that a new one was
    // built.
    EXPECT_NE(kit_theme().dark_config().get(), before.get());
    EXPECT_EQ(kit_theme().syntax("keyword")->color, QColor(0, 0, 255));
}

// Follows each colour down the chain. The override for "grid.inserted" beats the family's #445566;
// the one for "grid.modified" cannot be read as a colour, so the family's #112233 shows; the one
// for "grid.selected" has no colour and the family names none, so the kit's default stays.
TEST_F(AppearanceTest, GridColoursComeFromOverridesThenFamilyThenKit) {
    register_family(family_with_grid(
        "custom-grid", "Grid",
        {{"grid.modified", {"#112233", {}, {}}}, {"grid.inserted", {"#445566", {}, {}}}}));
    prefs.theme_light = "custom-grid";
    prefs.theme = ThemePreference::Light;
    // A reference into `prefs`, so the entries written through it are there when `apply_theme`
    // reads them.
    auto& light = prefs.theme_overrides["custom-grid"].light;
    light["grid.modified"] = {"not a colour", {}, {}};  // passes on to the family's colour
    light["grid.inserted"] = {"#778899", {}, {}};
    light["grid.selected"] = {std::nullopt, {}, {}};
    apply_theme(prefs, "monospace");
    const GridColors colors = GridColors::current();
    const GridColors defaults = default_grid_colors(kit_theme());
    EXPECT_EQ(colors.modified, QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(colors.inserted, QColor(0x77, 0x88, 0x99));
    EXPECT_EQ(colors.null, defaults.null);
    EXPECT_EQ(colors.selected, defaults.selected);
    EXPECT_EQ(colors.deleted, defaults.deleted);
    EXPECT_EQ(defaults.null, kit_theme().color(kit::kGridNullColorKey));
}

// Relies on the fixture's reset of the applied state; without it, a theme applied by an earlier
// test could still supply grid colours.
TEST_F(AppearanceTest, GridColoursBeforeAnyApplyAreTheKitDefaults) {
    EXPECT_EQ(GridColors::current(), default_grid_colors(kit_theme()));
}

TEST_F(AppearanceTest, MonospaceFamilyMustBeInstalled) {
    const QStringList installed = QFontDatabase::families();
    prefs.mono_font_family = "Velmo No Such Font";
    // Both sizes can be held exactly as a float, so comparing them with doubles below needs no
    // tolerance.
    prefs.ui_font_size = 15.0F;
    prefs.mono_font_size = 12.5F;
    apply_theme(prefs, "DejaVu Sans Mono");
    // The fallback is expected by its name alone, so this holds even where that font is not
    // installed.
    EXPECT_EQ(kit_theme().mono_font_family(), "DejaVu Sans Mono");
    EXPECT_EQ(kit_theme().font_size(), 15.0);
    EXPECT_EQ(kit_theme().mono_font_size(), 12.5);
    // Placed after the checks that need no installed font, so that those still run on a machine
    // without any.
    if (installed.isEmpty()) GTEST_SKIP() << "no fonts installed";
    prefs.mono_font_family = installed.front().toStdString();
    apply_theme(prefs, "DejaVu Sans Mono");
    EXPECT_EQ(kit_theme().mono_font_family(), installed.front());
}

TEST_F(AppearanceTest, SystemModeFollowsTheSystem) {
    prefs.theme = ThemePreference::System;
    set_system_dark_for_tests(true);
    apply_theme(prefs, "monospace");
    EXPECT_TRUE(kit_theme().is_dark());
    set_system_dark_for_tests(false);
    apply_theme(prefs, "monospace");
    EXPECT_FALSE(kit_theme().is_dark());
}

TEST_F(AppearanceTest, FollowingTheSystemReappliesOnlyWhenTheModeDiffers) {
    prefs.theme = ThemePreference::System;
    apply_theme(prefs, "monospace");
    int reapplied = 0;
    // The first hook tells which mode is preferred, the second applies the theme again. Both use
    // variables of this test by reference, so they are cleared before it ends.
    set_system_follow_hooks({[&] { return prefs.theme; },
                             [&] {
                                 ++reapplied;
                                 apply_theme(prefs, "monospace");
                             }});
    QWidget first, second;
    apply_window_background(&first);
    apply_window_background(&second);

    set_system_dark_for_tests(true);
    emit SystemAppearanceWatcher::instance()->changed();  // both windows' observers fire
    // The first observer to fire applies the dark theme; the second then finds the kit already
    // dark and does nothing, which makes one re-apply for two windows.
    EXPECT_EQ(reapplied, 1);
    EXPECT_TRUE(kit_theme().is_dark());

    // The new preference is not applied, so the kit is still dark while the system turns light.
    // The modes do differ, and only the preference, no longer System, holds the re-apply back.
    prefs.theme = ThemePreference::Light;
    set_system_dark_for_tests(false);
    emit SystemAppearanceWatcher::instance()->changed();
    EXPECT_EQ(reapplied, 1);
    set_system_follow_hooks({});
}

TEST_F(AppearanceTest, WindowBackgroundFollowsTheSurfaceAlpha) {
    // Held by pointers so that one window can be destroyed between two applies while the other
    // stays.
    auto open = std::make_unique<QWidget>();
    auto closing = std::make_unique<QWidget>();
    apply_window_background(open.get());
    apply_window_background(closing.get());
    apply_theme(prefs, "monospace");
    EXPECT_EQ(window_background_of(open.get()), WindowBackground::Opaque);

    kit::ThemeConfig glass;
    glass.name = "Glass Light";
    // The last two digits are the alpha: 0x80 is 128 of 255, about half, so the surface is
    // see-through and the window is expected to be blurred.
    glass.colors = {{"background", "#ffffff80"}};
    kit::ThemeRegistry::global().add(std::make_shared<const kit::ThemeConfig>(glass));
    register_family(family_with_grid("custom-glass", "Glass", {}));
    prefs.theme_light = "custom-glass";
    prefs.theme = ThemePreference::Light;
    closing.reset();  // gone before the next apply: skipped without a report
    apply_theme(prefs, "monospace");
    EXPECT_EQ(window_background_of(open.get()), WindowBackground::Blurred);
    EXPECT_TRUE(open->testAttribute(Qt::WA_TranslucentBackground));
    // The registry is shared by the whole process, so the theme is removed before other tests run.
    // The checks above are EXPECTs, so a failed one does not skip this line.
    kit::ThemeRegistry::global().remove("Glass Light");
}

}  // namespace
}  // namespace velmo::ui::appearance
