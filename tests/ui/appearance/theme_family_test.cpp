/*
 * Checks the ordered list of theme families, the step from a family to its light or dark theme,
 * and the reading and writing of theme documents. A family holds an id and a name; theme_for_mode
 * adds " Light" or " Dark" to the name and looks the result up in the global registry, where
 * built-in documents land once they are parsed. The tests on the fixture go through that global
 * state, while the plain ThemeRegistry tests each fill a registry of their own.
 */
#include "ui/appearance/theme_family.h"

#include <gtest/gtest.h>

#include "appearance_fixture.h"
#include "ui/kit/theme.h"

namespace velmo::ui::appearance {
namespace {

using test::AppearanceTest;

// Keeps the list's order, so a comparison with it checks positions as well as membership.
std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& f : families()) out.push_back(f->id);
    return out;
}

// Makes a family without putting any theme in the registry. That is enough for tests of the list,
// and theme_for_mode finds nothing for it.
SharedThemeFamily imported(std::string id, std::string name) {
    return std::make_shared<const ThemeFamily>(
        ThemeFamily{std::move(id), std::move(name), {}, {}, false});
}

// A built-in document is parsed when its family is first asked for a theme, not before.
TEST_F(AppearanceTest, EachBuiltInFamilyGivesItsThemesWhenAskedFirst) {
    for (const auto& family : families()) {
        for (const bool dark : {false, true}) {
            const auto theme = theme_for_mode(*family, dark);
            ASSERT_TRUE(theme) << family->id << dark;
            EXPECT_EQ(theme->name, family->name + (dark ? " Dark" : " Light"));
            EXPECT_EQ(theme->dark, dark) << theme->name;
        }
    }
    // Reading the log catches a parse failure that the checks on the themes would not explain.
    EXPECT_EQ(new_log().find("Failed to parse theme"), std::string::npos) << new_log();
}

// A family parsed on its own thread ahead of the first ask registers what a parse when asked
// gives; an id that is no built-in family starts nothing.
TEST_F(AppearanceTest, AFamilyParsedAheadGivesTheThemesOfItsDocument) {
    // The repeated call must be harmless, whether or not the first parse has finished by then.
    parse_builtin_family_ahead("dawn");
    parse_builtin_family_ahead("dawn");
    parse_builtin_family_ahead("no-such-family");
    for (const auto& builtin : builtin_families()) {
        // "dawn" was parsed ahead and "indigo" was not, so the same checks run over both ways of
        // loading.
        if (builtin.id != "dawn" && builtin.id != "indigo") continue;
        // Parsing the document directly gives the reference without going through the registry.
        const auto expected = kit::parse_theme_family(builtin.document());
        ASSERT_TRUE(expected) << builtin.id;
        const auto family = theme_family_or_default(builtin.id);
        for (const auto& config : *expected) {
            const auto theme = theme_for_mode(*family, config.dark);
            ASSERT_TRUE(theme) << config.name;
            // Comparing the JSON forms covers everything the writer puts out, not just the name
            // and the mode.
            EXPECT_EQ(kit::theme_config_to_json(*theme), kit::theme_config_to_json(config))
                << config.name;
        }
    }
    EXPECT_EQ(new_log().find("Failed to parse theme"), std::string::npos) << new_log();
}

TEST_F(AppearanceTest, RegisteringReplacesTheSameIdAndAppends) {
    EXPECT_EQ(ids(), (std::vector<std::string>{"indigo", "cupertino", "velmo", "dawn"}));
    register_family(imported("custom-ocean", "Ocean"));
    // Traced through: after the first import the list is indigo, cupertino, velmo, dawn,
    // custom-ocean. This one takes velmo out and appends it, and the next does the same with
    // custom-ocean, which leaves indigo, cupertino, dawn, velmo, custom-ocean.
    register_family(imported("velmo", "My Velmo"));  // an import may take a built-in id
    register_family(imported("custom-ocean", "Ocean 2"));
    EXPECT_EQ(ids(),
              (std::vector<std::string>{"indigo", "cupertino", "dawn", "velmo", "custom-ocean"}));
    EXPECT_EQ(families().back()->name, "Ocean 2");
}

TEST_F(AppearanceTest, UnregisteringNeverRemovesABuiltInFamily) {
    register_family(imported("custom-ocean", "Ocean"));
    // Of the three calls just the second has an effect: a built-in id is left in place and an
    // unknown one is ignored.
    unregister_family("indigo");
    unregister_family("custom-ocean");
    unregister_family("custom-unknown");
    EXPECT_EQ(ids(), (std::vector<std::string>{"indigo", "cupertino", "velmo", "dawn"}));
}

TEST_F(AppearanceTest, FamilyLookupFallsBackToIndigo) {
    // Before the list exists, the built-in families are searched.
    EXPECT_EQ(theme_family_or_default("dawn")->id, "dawn");
    EXPECT_EQ(theme_family_or_default("Indigo")->id, "indigo");  // ids match byte for byte
    // An unknown id gives Indigo and not null, so the result can be used without a check.
    EXPECT_EQ(theme_family_or_default("nope")->name, "Indigo");
    register_family(imported("custom-ocean", "Ocean"));
    EXPECT_EQ(theme_family_or_default("custom-ocean")->name, "Ocean");
}

TEST_F(AppearanceTest, ThemeForModeNamesTheRegistryEntry) {
    ensure_builtin_families();
    const auto dawn = theme_family_or_default("dawn");
    EXPECT_EQ(theme_for_mode(*dawn, true)->name, "Dawn Dark");
    EXPECT_EQ(theme_for_mode(*dawn, false)->name, "Dawn Light");
    // theme_for_mode has no such fallback: with no "Missing Light" in the registry it returns
    // null, which a caller must expect.
    EXPECT_EQ(theme_for_mode(*imported("custom-x", "Missing"), false), nullptr);
}

TEST(ThemeRegistry, RefusesABadDocumentWhole) {
    struct Case {
        std::string_view document;
        std::string_view error_part;
    };
    // Each document breaks one rule, and the second member is a part of the message that must
    // point to it. For a bad value inside a theme that is the path to it, such as X
    // Light.colors.background.
    const Case cases[] = {
        {"{", "not valid JSON"},
        {R"({"name": "X"})", "themes"},
        {R"({"themes": [{"name": "X Light", "mode": "dim"}]})", "mode"},
        {R"({"themes": [{"mode": "light"}]})", "name"},
        {R"({"themes": [{"name": "X Light", "mode": "light", "colors": {"background": "nope"}}]})",
         "X Light.colors.background"},
        {R"({"themes": [{"name": "X Light", "mode": "light",
             "highlight": {"syntax": {"keyword": {"color": "bad"}}}}]})",
         "syntax.keyword.color"},
        {R"({"themes": [{"name": "X Light", "mode": "light",
             "highlight": {"syntax": {"keyword": {"font_style": "slanted"}}}}]})",
         "font_style"},
    };
    for (const auto& c : cases) {
        // A new registry for each case, so an empty name list proves that the refused document
        // left nothing behind.
        kit::ThemeRegistry registry;
        const auto loaded = registry.load_family(c.document);
        ASSERT_FALSE(loaded) << c.document;
        EXPECT_NE(loaded.error().find(c.error_part), std::string::npos) << loaded.error();
        EXPECT_TRUE(registry.names().empty());
    }
}

TEST(ThemeRegistry, ThemeJsonRoundTrips) {
    kit::ThemeRegistry registry;
    // The family has a dark theme alone, so a document need not supply both modes to load.
    const auto loaded = registry.load_family(R"({"name": "X", "themes": [
        {"name": "X Dark", "mode": "dark", "radius": 4, "colors": {"background": "#10203040"},
         "highlight": {"syntax": {"keyword": {"color": "#ff0000", "font_weight": 700}}}}]})");
    ASSERT_TRUE(loaded) << loaded.error();
    const auto theme = registry.find("X Dark");
    ASSERT_TRUE(theme);
    // Goes from config to JSON and back, then compares with the config first loaded.
    const auto again = kit::theme_config_from_json(kit::theme_config_to_json(*theme));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "X Dark");
    EXPECT_TRUE(again->dark);
    EXPECT_EQ(again->radius, 4.0);
    EXPECT_EQ(again->colors, theme->colors);
    EXPECT_EQ(again->highlight, theme->highlight);
    const auto keyword = kit::syntax_style(*again, "keyword");
    ASSERT_TRUE(keyword);
    EXPECT_EQ(keyword->font_weight, 700);
    EXPECT_EQ(keyword->color, QColor(255, 0, 0));
    // The alpha is the last pair of digits, so #10203040 has alpha 0x40. QColor's own reading of
    // eight digits puts alpha first and would give 0x10.
    EXPECT_EQ(kit::parse_color("#10203040")->alpha(), 0x40);
}

}  // namespace
}  // namespace velmo::ui::appearance
