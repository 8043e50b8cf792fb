#include "platform/desktop_color_scheme.h"

#include <gtest/gtest.h>

namespace velmo::platform {
namespace {

TEST(DesktopColorScheme, GsettingsOutputs) {
    using Parser = ColorScheme (*)(std::string_view);
    struct Case {
        Parser parse;
        std::string_view output;
        ColorScheme scheme;
    };
    const Parser scheme = &parse_gnome_color_scheme;
    const Parser gtk = &parse_gtk_theme_name;
    const Case cases[] = {
        {scheme, "'prefer-dark'\n", ColorScheme::Dark},
        {scheme, "'prefer-light'\n", ColorScheme::Light},
        {scheme, "  'prefer-dark'  ", ColorScheme::Dark},
        {scheme, "'default'\n", ColorScheme::Unknown},  // left to the GTK theme
        {scheme, "", ColorScheme::Unknown},
        {scheme, "prefer-darkish", ColorScheme::Unknown},
        {gtk, "'Adwaita-dark'\n", ColorScheme::Dark},
        {gtk, "'Yaru-Dark'\n", ColorScheme::Dark},
        {gtk, "'Adwaita'\n", ColorScheme::Light},
        {gtk, "''\n", ColorScheme::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.output), c.scheme) << c.output;
}

TEST(DesktopColorScheme, RunAndCaptureTakesOnlyASuccessfulExit) {
    // Arguments reach the program as they are: no shell ever sees "$HOME" or the semicolon.
    EXPECT_EQ(run_and_capture({"printf", "%s", "$HOME;x"}, std::chrono::seconds(5)), "$HOME;x");
    EXPECT_EQ(run_and_capture({"false"}, std::chrono::seconds(5)), std::nullopt);
    EXPECT_EQ(run_and_capture({"velmo-no-such-program"}, std::chrono::seconds(5)), std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_and_capture({"sleep", "10"}, std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velmo::platform
