/*
 * Checks the functions that turn the settings controls' texts into a changed copy of the
 * preferences, and those that turn a record back into the text to show. Setters do not enforce the
 * allowed ranges themselves; normalize does, so range checks here go through stored.
 */
#include "ui/app_state/preference_setters.h"

#include <gtest/gtest.h>

namespace velmo::ui::app_state {
namespace {

TEST(PreferenceSetters, DecimalTextsOfTheSelects) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    // One leading plus is allowed, then digits only, with no blanks. The largest 64-bit value
    // still reads; one more gives no value instead of wrapping to 0.
    const Case cases[] = {
        {"300", 300},
        {"+300", 300},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"3e2", std::nullopt},
        {" 300", std::nullopt},
        {"++3", std::nullopt},
        {"none", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

// What a setter hands on, as the record stores it once normalised.
Preferences stored(Preferences p) {
    p.normalize();
    return p;
}

TEST(PreferenceSetters, SettersChangeOneFieldAndNormalisingCorrectsRanges) {
    const Preferences defaults;
    // Text that is no number gives no record at all, while a number outside the allowed values
    // gives one that normalising corrects: page size 250 ends as 300 and font size 30 as 20.
    EXPECT_EQ(with_page_size(defaults, "-1"), std::nullopt);
    EXPECT_EQ(with_mcp_max_rows(defaults, "many"), std::nullopt);
    EXPECT_EQ(stored(*with_page_size(defaults, "+500")).page_size, 500u);
    EXPECT_EQ(stored(*with_page_size(defaults, "250")).page_size, 300u);
    EXPECT_EQ(stored(*with_query_row_limit(defaults, "5000")).query_row_limit, 5000u);
    EXPECT_EQ(stored(*with_mcp_timeout(defaults, "120")).mcp.timeout_secs, 120u);
    EXPECT_EQ(stored(with_ui_font_size(defaults, 30)).ui_font_size, 20.0F);

    const auto no_limit = stored(with_query_timeout(defaults, "none"));
    EXPECT_EQ(no_limit.query_timeout_secs, std::nullopt);
    EXPECT_EQ(query_timeout_option(no_limit), "none");
    EXPECT_EQ(query_timeout_option(stored(with_query_timeout(no_limit, "60"))), "60");

    EXPECT_EQ(language_option(with_language(defaults, "zh-CN")), "zh-CN");
    // An unknown code falls back to "system"; the "en" chosen before it is not kept.
    EXPECT_EQ(language_option(with_language(with_language(defaults, "en"), "en-GB")), "system");

    auto font = with_editor_font(defaults, "Iosevka");
    EXPECT_EQ(editor_font_text(font), "Iosevka");
    // Empty text clears the font instead of storing an empty name.
    EXPECT_EQ(with_editor_font(font, "").mono_font_family, std::nullopt);
}

TEST(PreferenceSetters, ResetsAreOfferedOnlyWhenTheyChangeSomething) {
    Preferences p;
    EXPECT_FALSE(theme_families_reset_offered(p));
    EXPECT_FALSE(theme_mode_reset_offered(p));
    // One changed family is enough for the offer: the light one still has its default here.
    p.theme_dark = "dawn";
    p = with_theme_mode(p, ThemePreference::Light);
    EXPECT_TRUE(theme_families_reset_offered(p));
    EXPECT_TRUE(theme_mode_reset_offered(p));
    p = with_default_theme_families(p);
    EXPECT_EQ(p.theme_light, "indigo");
    EXPECT_EQ(p.theme_dark, "indigo");
    EXPECT_FALSE(theme_families_reset_offered(p));
}

}  // namespace
}  // namespace velmo::ui::app_state
