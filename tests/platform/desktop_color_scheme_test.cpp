#include "platform/desktop_color_scheme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "storage/temp_folder.h"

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

// The early read's answer serves the first caller only; a read after a change of the setting asks
// the desktop again.
TEST(DesktopColorScheme, EarlyReadServesTheFirstCallOnly) {
    const storage::testing::TempFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const auto answer = folder / "answer";
    const auto write = [](const std::filesystem::path& path, std::string_view text) {
        std::ofstream(path) << text;
    };
    write(answer, "'prefer-dark'");
    write(folder / "gsettings", "#!/bin/sh\ncat '" + answer.string() + "'\n");
    std::filesystem::permissions(folder / "gsettings", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + old_path).c_str(), 1);

    prefetch_desktop_color_scheme();
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    write(answer, "'prefer-light'");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Light);

    ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace velmo::platform
