/*
 * Checks how a connection's colour tag becomes a colour of the current theme, with the theme's own
 * key lookup as the yardstick. The theme is global state, so each test first takes a ThemeGuard
 * and then installs the configs and mode it needs.
 */
#include "ui/brand/tag_color.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "ui/kit/theme.h"

namespace velmo::ui::brand {
namespace {

using storage::ColorTag;

constexpr ColorTag kTags[] = {ColorTag::Red,  ColorTag::Yellow, ColorTag::Green,
                              ColorTag::Cyan, ColorTag::Blue,   ColorTag::Magenta};

// Puts the theme back as it was, whatever the test did to it.
struct ThemeGuard {
    kit::SharedThemeConfig light = kit::Theme::global().light_config();
    kit::SharedThemeConfig dark = kit::Theme::global().dark_config();
    bool was_dark = kit::Theme::global().is_dark();
    // Runs on each way out of a test, including the early return of a failed ASSERT.
    ~ThemeGuard() {
        kit::Theme::global().set_configs(light, dark);
        kit::Theme::global().set_dark(was_dark);
    }
};

TEST(TagColor, EachTagHasOneColourOfItsOwnInEachMode) {
    ThemeGuard guard;
    // Null configs take out whatever was installed before, so the result does not depend on a
    // config named elsewhere.
    kit::Theme::global().set_configs(nullptr, nullptr);
    for (bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        EXPECT_EQ(tag_color(ColorTag::None), std::nullopt);
        std::set<QRgb> seen;
        for (ColorTag tag : kTags) {
            const auto colour = tag_color(tag);
            // Has to stop the test here, because the next checks dereference the optional.
            ASSERT_TRUE(colour) << storage::json_name(tag);
            EXPECT_EQ(*colour,
                      kit::Theme::global().color("base." + std::string(storage::json_name(tag))));
            // Never the fallback the kit gives a key it does not know.
            EXPECT_NE(*colour, kit::Theme::global().color("foreground"));
            seen.insert(colour->rgba());
        }
        // The set drops duplicates: six tags give 6 when they all differ, and two tags sharing a
        // colour would give 5.
        EXPECT_EQ(seen.size(), std::size(kTags)) << (dark ? "dark" : "light");
    }
}

TEST(TagColor, FollowsATagColourTheThemeNames) {
    ThemeGuard guard;
    auto light = std::make_shared<kit::ThemeConfig>();
    light->name = "Tagged Light";
    light->colors["base.red"] = "#123456";
    kit::Theme::global().set_configs(light, nullptr);
    kit::Theme::global().set_dark(false);
    EXPECT_EQ(tag_color(ColorTag::Red), QColor("#123456"));
    // The config names just "base.red", so this covers a tag the config leaves out.
    EXPECT_EQ(tag_color(ColorTag::Blue), kit::Theme::global().color("base.blue"));
}

}  // namespace
}  // namespace velmo::ui::brand
