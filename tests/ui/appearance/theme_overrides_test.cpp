/*
 * Checks how a user's overrides, a map from dotted keys such as syntax.keyword to a style, are
 * laid over a theme. apply_theme_overrides returns the merged config by value; customize_theme
 * works on shared configs, returns the same one when there is nothing to override, renames a
 * changed one and turns down a set with a bad value. json_object_at, tested last, opens a path of
 * nested objects for writing. Most cases start from the registered Indigo Light, which is shared
 * and must stay unchanged.
 */
#include "ui/appearance/theme_overrides.h"

#include <gtest/gtest.h>

#include "appearance_fixture.h"

namespace velmo::ui::appearance {
namespace {

using test::AppearanceTest;
using Json = nlohmann::ordered_json;

// The built-in families have to be in place before the registry can find the theme.
kit::SharedThemeConfig indigo_light() {
    ensure_builtin_families();
    return kit::ThemeRegistry::global().find("Indigo Light");
}

// The reference points into the given config, so it is valid only as long as that config lives. A
// theme without a keyword style makes at() throw.
const Json& keyword_of(const kit::ThemeConfig& theme) {
    return theme.highlight.at("syntax").at("keyword");
}

TEST_F(AppearanceTest, SyntaxOverridesSetOnlyWhatIsGiven) {
    ASSERT_EQ(keyword_of(*indigo_light()), Json::parse(R"({"color": "#3a55db"})"));
    // A theme whose keywords are bold, as a user's theme file may make them.
    auto bold_keywords = std::make_shared<kit::ThemeConfig>(*indigo_light());
    bold_keywords->highlight["syntax"]["keyword"]["font_weight"] = 600;
    const kit::SharedThemeConfig base = bold_keywords;
    // An empty optional means that the theme's value stays, which is different from false: false
    // is a choice of its own and is written out as weight 400 or style normal.
    struct Case {
        std::optional<std::string> color;
        std::optional<bool> bold, italic;
        std::string_view keyword;
    };
    const std::vector<Case> cases = {
        // bold true, italic false: weight 700, style normal, colour untouched
        {std::nullopt, true, false,
         R"({"color": "#3a55db", "font_style": "normal", "font_weight": 700})"},
        // bold false wins over a theme whose keyword is bold
        {std::nullopt, false, std::nullopt, R"({"color": "#3a55db", "font_weight": 400})"},
        {"#123456", std::nullopt, true,
         R"({"color": "#123456", "font_style": "italic", "font_weight": 600})"},
    };
    for (const auto& c : cases) {
        // In the third case bold is not given, so the base's weight of 600 survives while the
        // colour and the style change.
        const auto result = apply_theme_overrides(
            *base, {{"syntax.keyword", TokenStyle{c.color, c.bold, c.italic}}});
        EXPECT_EQ(keyword_of(result), Json::parse(c.keyword));
        EXPECT_EQ(result.colors, base->colors);
    }
}

TEST_F(AppearanceTest, EditorOverridesNeedAColour) {
    const auto base = indigo_light();
    // The two editor keys end up in different places, the selection among the colours and the
    // active line in the highlight part with ".background" added.
    auto selection = apply_theme_overrides(*base, {{"editor.selection", {"#ABCDEF", {}, {}}},
                                                   {"editor.active_line", {"#FEDCBA", {}, {}}}});
    EXPECT_EQ(selection.colors.at("selection.background"), "#ABCDEF");
    EXPECT_EQ(selection.highlight.at("editor.active_line.background"), "#FEDCBA");

    // An editor key has room for a colour and nothing else, so a style with just bold set changes
    // nothing.
    auto bold_only = apply_theme_overrides(*base, {{"editor.selection", {std::nullopt, true, {}}}});
    EXPECT_EQ(bold_only.colors, base->colors);
    EXPECT_EQ(bold_only.highlight, base->highlight);
}

TEST_F(AppearanceTest, NewSyntaxTokenIsCreated) {
    const auto base = indigo_light();
    // The built-in themes leave "operator" to the editor's text colour.
    ASSERT_FALSE(base->highlight.at("syntax").contains("operator"));
    const auto result = apply_theme_overrides(*base, {{"syntax.operator", {"#010203", {}, {}}}});
    EXPECT_EQ(result.highlight.at("syntax").at("operator").at("color"), "#010203");
    // "syntax." alone names no token
    const auto bare = apply_theme_overrides(*base, {{"syntax.", {"#010203", {}, {}}}});
    EXPECT_EQ(bare.highlight, base->highlight);
}

TEST_F(AppearanceTest, CustomizeKeepsTheSharedConfigWithoutOverrides) {
    const auto base = indigo_light();
    // The pointers are compared, not the contents: without overrides no copy is made.
    EXPECT_EQ(customize_theme(base, {}).get(), base.get());

    // Neither key concerns the kit's colours or highlight, yet a set that is not empty still gives
    // a new config with the changed name.
    const auto grid_only = customize_theme(
        base, {{"grid.null", {"#FF0000", {}, {}}}, {"unknown.key", {"#00FF00", {}, {}}}});
    EXPECT_NE(grid_only.get(), base.get());
    EXPECT_EQ(grid_only->name, "Indigo Light (customized)");
    EXPECT_EQ(grid_only->colors, base->colors);
    EXPECT_EQ(grid_only->highlight, base->highlight);
}

TEST_F(AppearanceTest, RefusedOverridesAreDroppedWholeWithAWarning) {
    const auto base = indigo_light();
    // The selection colour is valid by itself but falls with the bad keyword colour: the set is
    // applied whole or not at all. The result still gets the customized name, and one warning
    // covers the set.
    const auto result = customize_theme(base, {{"syntax.keyword", {"no colour", {}, {}}},
                                               {"editor.selection", {"#ABCDEF", {}, {}}}});
    EXPECT_EQ(result->name, "Indigo Light (customized)");
    EXPECT_EQ(result->colors, base->colors);
    EXPECT_EQ(result->highlight, base->highlight);
    EXPECT_EQ(count(new_log(), "WARN Failed to apply theme overrides: "), 1U) << new_log();
}

TEST(JsonObjectAt, ReplacesWhatIsNotAnObject) {
    Json value = {{"a", 1}, {"b", {{"c", "text"}}}};
    // "a" holds the number 1, which gives way to an object so that "x" can be opened inside it.
    json_object_at(value, {"a", "x"})["y"] = true;
    // "b" is already an object and is kept; just the text under "c" is replaced.
    json_object_at(value, {"b", "c"})["z"] = 2;
    EXPECT_EQ(value, Json::parse(R"({"a": {"x": {"y": true}}, "b": {"c": {"z": 2}}})"));
    Json scalar = 5;
    // An empty path means the value itself, so the 5 becomes an empty object.
    EXPECT_TRUE(json_object_at(scalar, {}).is_object());
    EXPECT_TRUE(scalar.is_object());
}

}  // namespace
}  // namespace velmo::ui::appearance
