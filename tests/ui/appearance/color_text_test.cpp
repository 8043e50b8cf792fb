/*
 * Pins down the text side of theme colours: reading and writing hex strings, making a family id
 * from a display name, and laying a user's token overrides over a family's grid colours. Each test
 * passes fixed input to one function and shares no state with the others.
 */
#include "ui/appearance/color_text.h"

#include <gtest/gtest.h>

namespace velmo::ui::appearance {
namespace {

TEST(ColorText, ParseHexColorKeepsOnlyTheNormalForm) {
    struct Case {
        std::string_view text;
        std::optional<std::string> parsed;
    };
    // Surrounding whitespace is trimmed and letters go to upper case, but the `#` is required and
    // only six or eight hex digits pass: the three-digit short form and seven digits give nullopt.
    const Case cases[] = {
        {" #a1b2c3 ", "#A1B2C3"},   {"#a1b2c3d4", "#A1B2C3D4"}, {"\t#FFFFFF\n", "#FFFFFF"},
        {"#abc", std::nullopt},     {"a1b2c3", std::nullopt},   {"#a1b2cg", std::nullopt},
        {"#a1b2c3d", std::nullopt}, {"", std::nullopt},         {"red", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.parsed) << c.text;
}

TEST(ColorText, HexColorTextRoundsAndAddsAlphaOnlyWhenTranslucent) {
    EXPECT_EQ(hex_color_text(QColor(255, 0, 0)), "#FF0000");
    QColor half_black(0, 0, 0);
    half_black.setAlphaF(0.5F);
    EXPECT_EQ(hex_color_text(half_black), "#00000080");  // 127.5 rounds away from zero
    EXPECT_EQ(hex_color_text(QColor::fromHslF(0.0F, 0.0F, 1.0F)), "#FFFFFF");
    EXPECT_EQ(hex_color_text(QColor(0x12, 0xab, 0xef, 0x01)), "#12ABEF01");
}

TEST(ColorText, FamilyIdFromName) {
    struct Case {
        std::string_view name;
        std::string_view id;
    };
    // A run of characters outside ASCII letters and digits becomes one hyphen, and none is left at
    // either end. The three UTF-8 bytes in "a日b" thus give "a-b", while "日本" leaves nothing and
    // falls back to "imported".
    const Case cases[] = {
        {"My Theme (2)", "my-theme-2"},
        {"  Ocean--Blue  ", "ocean-blue"},
        {"Café", "caf"},
        {"日本", "imported"},
        {"", "imported"},
        {"Solarized Dark 2024", "solarized-dark-2024"},
        {"a日b", "a-b"},
    };
    for (const auto& c : cases) EXPECT_EQ(family_id_from_name(c.name), c.id) << c.name;
}

TEST(ColorText, MergeGridOverridesTakesOnlyGridKeys) {
    const TokenMap family = {{"grid.null", {"#111111", {}, {}}},
                             {"grid.deleted", {"#222222", {}, {}}}};
    const TokenMap overrides = {{"grid.null", {"#AAAAAA", {}, {}}},
                                {"syntax.keyword", {"#BBBBBB", true, {}}}};
    // The override wins for grid.null, grid.deleted keeps the family's value, and syntax.keyword
    // is left out altogether.
    const TokenMap merged = merge_grid_overrides(family, overrides);
    const TokenMap expected = {{"grid.deleted", {"#222222", {}, {}}},
                               {"grid.null", {"#AAAAAA", {}, {}}}};
    EXPECT_EQ(merged, expected);
}

}  // namespace
}  // namespace velmo::ui::appearance
