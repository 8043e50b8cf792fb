/*
 * Parses the text of each built-in family and compares its keys, token styles and main colours
 * with the tables below; the last test then checks what the kit keeps after loading the same
 * themes. The JSON type is the ordered one, since the default type sorts its keys and would hide a
 * change of order. The tests that only parse text need no fixture, while the last one uses it for
 * the reset families and the log.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "appearance_fixture.h"
#include "ui/appearance/theme_family.h"
#include "ui/kit/theme.h"

// The four built-in theme texts, as users see them when they export or copy one: their keys in
// order, the styles of the special tokens and the colours that give each theme its look.

namespace velmo::ui::appearance {
namespace {

using test::AppearanceTest;
using Json = nlohmann::ordered_json;

// Compared as a whole with the "colors" object of each theme, so a key that is missing, added or
// moved fails. The 79 entries are also the number of colours that the last test expects the kit to
// keep.
const std::vector<std::string> kColorKeys = {
    "accent.background",
    "accent.foreground",
    "accordion.background",
    "background",
    "border",
    "button.danger.background",
    "button.danger.active.background",
    "button.danger.foreground",
    "button.danger.hover.background",
    "group_box.background",
    "group_box.foreground",
    "caret",
    "chart.1",
    "chart.2",
    "chart.3",
    "chart.4",
    "chart.5",
    "chart.grid",
    "danger.background",
    "danger.foreground",
    "drag.border",
    "drop_target.background",
    "foreground",
    "input.border",
    "link",
    "link.active",
    "link.hover",
    "list.background",
    "list.active.background",
    "list.active.border",
    "list.even.background",
    "list.head.background",
    "list.hover.background",
    "muted.background",
    "muted.foreground",
    "popover.background",
    "popover.foreground",
    "primary.background",
    "primary.active.background",
    "primary.foreground",
    "primary.hover.background",
    "ring",
    "scrollbar.background",
    "scrollbar.thumb.background",
    "scrollbar.thumb.hover.background",
    "secondary.background",
    "secondary.active.background",
    "secondary.foreground",
    "secondary.hover.background",
    "selection.background",
    "sidebar.background",
    "sidebar.accent.background",
    "sidebar.accent.foreground",
    "sidebar.border",
    "sidebar.foreground",
    "sidebar.primary.background",
    "sidebar.primary.foreground",
    "skeleton.background",
    "switch.background",
    "tab.background",
    "tab.active.background",
    "tab.active.foreground",
    "tab_bar.background",
    "tab_bar.segmented.background",
    "tab.foreground",
    "table.background",
    "table.active.background",
    "table.active.border",
    "table.even.background",
    "table.head.background",
    "table.head.foreground",
    "table.hover.background",
    "table.row.border",
    "title_bar.background",
    "title_bar.border",
    "status_bar.background",
    "status_bar.border",
    "overlay",
    "window.border",
};

// The keys of the "highlight" object in the order of the text. Of these 26 the kit keeps 18, and
// it lists them in an order of its own, so the last test spells out a separate list.
const std::vector<std::string> kHighlightKeys = {
    "editor.foreground",
    "editor.background",
    "editor.active_line.background",
    "editor.line_number",
    "editor.active_line_number",
    "editor.invisible",
    "conflict",
    "created",
    "hidden",
    "hint",
    "modified",
    "predictive",
    "warning",
    "info.background",
    "info.border",
    "success.background",
    "hint.background",
    "hint.border",
    "error.background",
    "error.border",
    "warning.background",
    "warning.border",
    "created.background",
    "modified.background",
    "deleted.background",
    "syntax",
};

// The keys inside "highlight.syntax", which themselves contain dots: "comment.doc" is one flat key
// and not a "doc" inside "comment". The kit drops that one, so 27 tokens here become 26 in the
// last test.
const std::vector<std::string> kSyntaxTokens = {
    "attribute",
    "boolean",
    "comment",
    "comment.doc",
    "constant",
    "constructor",
    "embedded",
    "emphasis",
    "emphasis.strong",
    "function",
    "keyword",
    "link_text",
    "link_uri",
    "number",
    "string",
    "string.escape",
    "string.regex",
    "string.special",
    "string.special.symbol",
    "tag",
    "text.literal",
    "text.code.span",
    "title",
    "type",
    "property",
    "variable",
    "variable.special",
};

// Returns the keys in the order in which the object holds them, so comparing two results checks
// order as well as content.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// Finds a theme by its display name among those of the built-in families. The texts are parsed
// once, at the first call, and kept in a static, so the returned reference stays valid.
const Json& theme_named(std::string_view name) {
    static const auto themes = [] {
        std::vector<Json> out;
        for (const auto& builtin : builtin_families()) {
            const Json document = Json::parse(builtin.document());
            for (const Json& theme : document.at("themes")) out.push_back(theme);
        }
        return out;
    }();
    for (const Json& theme : themes)
        if (theme.at("name") == std::string(name)) return theme;
    // An unknown name gives an empty object instead of an exception. Callers check for a key
    // first, as `at` would throw on it.
    static const Json none = Json::object();
    return none;
}

TEST(BuiltInThemeTexts, HoldTheFamilyKeysInOrder) {
    for (const auto& builtin : builtin_families()) {
        const Json document = Json::parse(builtin.document());
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ(keys_of(document), (std::vector<std::string>{"name", "author", "themes"}));
        EXPECT_EQ(document.at("name"), builtin.name);
        EXPECT_EQ(document.at("author"), "Velmo");
        const Json& themes = document.at("themes");
        // Asserted, because the loop below takes exactly the entries 0 and 1, and `at` would throw
        // if one were missing.
        ASSERT_EQ(themes.size(), 2U) << builtin.id;
        for (std::size_t i = 0; i < 2; ++i) {
            const Json& theme = themes.at(i);
            // The order is fixed too: the light theme comes first and the dark one second, so
            // entry 1 of "Indigo" has to be "Indigo Dark".
            const bool dark = i == 1;
            const std::string name = std::string(builtin.name) + (dark ? " Dark" : " Light");
            EXPECT_EQ(theme.at("name"), name);
            EXPECT_EQ(theme.at("mode"), dark ? "dark" : "light");
            EXPECT_FALSE(theme.contains("is_default")) << name;
            EXPECT_FALSE(theme.contains("x-velmo-grid")) << name;
            const bool cupertino = builtin.id == "cupertino";
            // `value` returns the null given as default when the key is absent. For the other
            // families the comparison with null thus checks that no radius is set, while Cupertino
            // needs 8 and, under the flat key "radius.lg", 12.
            EXPECT_EQ(theme.value("radius", Json()), cupertino ? Json(8) : Json()) << name;
            EXPECT_EQ(theme.value("radius.lg", Json()), cupertino ? Json(12) : Json()) << name;
            EXPECT_EQ(keys_of(theme.at("colors")), kColorKeys) << name;
            EXPECT_EQ(keys_of(theme.at("highlight")), kHighlightKeys) << name;
            EXPECT_EQ(keys_of(theme.at("highlight").at("syntax")), kSyntaxTokens) << name;
        }
    }
}

TEST(BuiltInThemeTexts, GiveTheSpecialTokensTheirStyles) {
    for (const auto& builtin : builtin_families()) {
        const Json document = Json::parse(builtin.document());
        for (const Json& theme : document.at("themes")) {
            const std::string name = theme.at("name");
            const Json& syntax = theme.at("highlight").at("syntax");
            // The whole object is compared, so a colour or any other extra key fails as well. The
            // link tokens below also carry a colour, so just their font style is looked at.
            EXPECT_EQ(syntax.at("emphasis"), Json({{"font_style", "italic"}})) << name;
            EXPECT_EQ(syntax.at("emphasis.strong"), Json({{"font_weight", 700}})) << name;
            EXPECT_EQ(syntax.at("link_text").at("font_style"), "normal") << name;
            EXPECT_EQ(syntax.at("link_uri").at("font_style"), "italic") << name;
            // Holds for four of the eight themes: the dark ones of Indigo and Velmo and both of
            // Cupertino. The other four must have no weight for titles at all, rather than a
            // normal one.
            const bool heavy_title =
                name == "Indigo Dark" || name == "Velmo Dark" || name.starts_with("Cupertino");
            EXPECT_EQ(syntax.at("title").value("font_weight", Json()),
                      heavy_title ? Json(600) : Json())
                << name;
            // Goes by family here, so the light and dark themes of Cupertino and Dawn are alike;
            // in the others the key must be absent.
            const bool italic_comments = name.starts_with("Cupertino") || name.starts_with("Dawn");
            for (const char* token : {"comment", "comment.doc"})
                EXPECT_EQ(syntax.at(token).value("font_style", Json()),
                          italic_comments ? Json("italic") : Json())
                    << name << token;
            for (const auto& [token, style] : syntax.items()) {
                // The two emphasis tokens change only slant or weight and leave the colour of the
                // text alone; each other token must name a colour.
                const bool colourless = token == "emphasis" || token == "emphasis.strong";
                EXPECT_EQ(style.contains("color"), !colourless) << name << token;
            }
        }
    }
}

TEST(BuiltInThemeTexts, CarryEachThemesTellingColours) {
    // One row per theme. The colours come from three places in the text: the first five from
    // "colors", `editor` from "highlight" and the last three from the syntax tokens.
    struct Case {
        std::string_view theme, background, foreground, primary, border, selection, editor, keyword,
            string, comment;
    };
    // Compared as text, so the case of the digits counts: "#036a07" would not match "#036A07".
    // Values with eight digits end in their alpha, as in "#0000001a", where 0x1a is 26 of 255,
    // about a tenth.
    const Case cases[] = {
        {"Indigo Light", "#f9fafe", "#171a26", "#4a67f0", "#e2e4ee", "#c9d3ff", "#ffffff",
         "#3a55db", "#036A07", "#007fff"},
        {"Indigo Dark", "#12141d", "#e6e8f0", "#5b7cfa", "#262a3a", "#33407a", "#12141d", "#8fa8ff",
         "#9fe0b4", "#6c7390"},
        {"Cupertino Light", "#ffffff", "#1d1d1f", "#007aff", "#0000001a", "#007aff33", "#ffffff",
         "#0a54c8", "#1a7f37", "#6e6e73"},
        {"Cupertino Dark", "#1c1c1e", "#f5f5f7", "#0a84ff", "#ffffff14", "#0a84ff4d", "#1c1c1e",
         "#4ea1ff", "#30d158", "#8e8e93"},
        {"Velmo Light", "#f6f6f7", "#1d1d1f", "#007aff", "#e2e2e2", "#b3d4ff", "#ffffff", "#0433ff",
         "#036A07", "#007fff"},
        {"Velmo Dark", "#1e1e1e", "#e4e4e4", "#0a84ff", "#333333", "#2d5a8c", "#1e1e1e", "#87B1F6",
         "#A3E09F", "#9D9D9D"},
        {"Dawn Light", "#fcf9f3", "#1e2228", "#1e66f5", "#e7e4dc", "#cddcfb", "#ffffff", "#1e66f5",
         "#378925", "#9b9b98"},
        {"Dawn Dark", "#26252a", "#e8e6e3", "#5b8ff9", "#36343a", "#34507f", "#26252a", "#6f9cf9",
         "#86c06f", "#7c7a75"},
    };
    for (const auto& c : cases) {
        const Json& theme = theme_named(c.theme);
        // `theme_named` gives an empty object for a misspelt name; this stops with that name in
        // the message before `at` can throw.
        ASSERT_TRUE(theme.contains("colors")) << c.theme;
        const Json& colors = theme.at("colors");
        const Json& highlight = theme.at("highlight");
        const Json& syntax = highlight.at("syntax");
        EXPECT_EQ(colors.at("background"), c.background) << c.theme;
        EXPECT_EQ(colors.at("foreground"), c.foreground) << c.theme;
        EXPECT_EQ(colors.at("primary.background"), c.primary) << c.theme;
        EXPECT_EQ(colors.at("border"), c.border) << c.theme;
        EXPECT_EQ(colors.at("selection.background"), c.selection) << c.theme;
        EXPECT_EQ(highlight.at("editor.background"), c.editor) << c.theme;
        EXPECT_EQ(syntax.at("keyword").at("color"), c.keyword) << c.theme;
        EXPECT_EQ(syntax.at("string").at("color"), c.string) << c.theme;
        EXPECT_EQ(syntax.at("comment").at("color"), c.comment) << c.theme;
    }
}

// The kit keeps what it knows of a built-in theme: "comment.doc" and the highlight keys outside
// its set ("conflict", "created.background", ...) are carried in the text only.
TEST_F(AppearanceTest, TheKitReadsTheBuiltInThemesItsOwnWay) {
    // The fixture has just reset the families, so they are loaded here, and what goes wrong while
    // loading lands in the part of the log that `new_log` returns.
    ensure_builtin_families();
    EXPECT_EQ(new_log().find("Failed to parse theme"), std::string::npos) << new_log();
    const auto theme = kit::ThemeRegistry::global().find("Indigo Light");
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->colors.size(), 79U);
    const Json& syntax = theme->highlight.at("syntax");
    EXPECT_EQ(syntax.size(), 26U);
    EXPECT_FALSE(syntax.contains("comment.doc"));
    // The kit's order differs from the text's: "editor.background" comes before
    // "editor.foreground" here and after it in `kHighlightKeys`. Eight keys are gone, among them
    // "hidden", "predictive" and "deleted.background".
    EXPECT_EQ(keys_of(theme->highlight),
              (std::vector<std::string>{
                  "editor.background", "editor.foreground", "editor.active_line.background",
                  "editor.line_number", "editor.active_line_number", "editor.invisible",
                  "error.background", "error.border", "warning", "warning.background",
                  "warning.border", "info.background", "info.border", "success.background", "hint",
                  "hint.background", "hint.border", "syntax"}));
}

}  // namespace
}  // namespace velmo::ui::appearance
