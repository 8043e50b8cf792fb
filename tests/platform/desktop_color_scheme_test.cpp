#include "platform/desktop_color_scheme.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "storage/temp_folder.h"

extern char** environ;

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
        {scheme, "prefer-dark", ColorScheme::Dark},  // as GSettings hands it over
        {scheme, "'prefer-light'\n", ColorScheme::Light},
        {scheme, "  'prefer-dark'  ", ColorScheme::Dark},
        {scheme, "'default'\n", ColorScheme::Unknown},  // left to the GTK theme
        {scheme, "", ColorScheme::Unknown},
        {scheme, "prefer-darkish", ColorScheme::Unknown},
        {gtk, "'Adwaita-dark'\n", ColorScheme::Dark},
        {gtk, "'Yaru-Dark'\n", ColorScheme::Dark},
        {gtk, "'Adwaita'\n", ColorScheme::Light},
        {gtk, "''\n", ColorScheme::Unknown},
        {gtk, "", ColorScheme::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.output), c.scheme) << c.output;
}

// A schema of the desktop's interface settings as GNOME installs it, in a folder of the test's own,
// read through the in-memory settings store so that no real desktop setting is read or changed.
constexpr std::string_view kInterfaceSchema = R"(<schemalist>
  <enum id="velmo.test.ColorScheme">
    <value nick="default" value="0"/>
    <value nick="prefer-dark" value="1"/>
    <value nick="prefer-light" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="velmo.test.ColorScheme"><default>'default'</default></key>
    <key name="gtk-theme" type="s"><default>'Adwaita'</default></key>
  </schema>
</schemalist>
)";

bool compile_schemas(const std::filesystem::path& folder) {
    std::string program = "glib-compile-schemas";
    std::string target = folder.string();
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool single_threaded() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8)) == 1;
    return false;
}

bool gio_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libgio-2.0.so") != std::string::npos) return true;
    return false;
}

// Started while the process has a single thread, the early read runs in a process of its own:
// the answer is the desktop's, and GIO never enters this one.
TEST(DesktopColorScheme, AnEarlyReadFromASingleThreadRunsInAProcessOfItsOwn) {
    if (!single_threaded() || gio_loaded())
        GTEST_SKIP() << "an earlier test of this process started a thread or loaded GIO";
    const storage::testing::TempFolder scratch;
    std::ofstream(scratch.path() / "org.gnome.desktop.interface.gschema.xml") << kInterfaceSchema;
    ASSERT_TRUE(compile_schemas(scratch.path()));
    std::filesystem::create_directories(scratch.path() / "config/glib-2.0/settings");
    std::ofstream(scratch.path() / "config/glib-2.0/settings/keyfile")
        << "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n";
    ::setenv("GSETTINGS_SCHEMA_DIR", scratch.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);

    prefetch_desktop_color_scheme();
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    EXPECT_FALSE(gio_loaded());
    ::unsetenv("GSETTINGS_BACKEND");
    ::unsetenv("XDG_CONFIG_HOME");
}

// The scheme comes from the desktop's settings without starting a program; the early read's
// answer serves the first caller only, and a read after a change of the setting asks again.
TEST(DesktopColorScheme, ReadsTheDesktopSettingsAndAsksAgainAfterTheFirstCall) {
    const storage::testing::TempFolder scratch;
    std::ofstream(scratch.path() / "org.gnome.desktop.interface.gschema.xml") << kInterfaceSchema;
    ASSERT_TRUE(compile_schemas(scratch.path()));
    ::setenv("GSETTINGS_SCHEMA_DIR", scratch.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const auto set = [settings](const char* key, const char* value) {
        ASSERT_TRUE(g_settings_set_string(settings, key, value)) << key << " " << value;
    };

    set("color-scheme", "prefer-dark");
    prefetch_desktop_color_scheme();
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    set("color-scheme", "prefer-light");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Light);
    // "default" leaves it to the GTK theme's name.
    set("color-scheme", "default");
    set("gtk-theme", "Adwaita-dark");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Dark);
    set("gtk-theme", "Adwaita");
    EXPECT_EQ(desktop_color_scheme(), ColorScheme::Light);
    g_object_unref(settings);
}

}  // namespace
}  // namespace velmo::platform
