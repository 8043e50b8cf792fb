#pragma once

// The desktop's light or dark preference, read from the GNOME/freedesktop settings through
// `gsettings` (run directly, never through a shell). Unknown when the desktop has no such setting.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

enum class ColorScheme { Unknown, Light, Dark };

// The output of `gsettings get org.gnome.desktop.interface color-scheme`: "'prefer-dark'" is
// dark, "'prefer-light'" light, "'default'" leaves it to the GTK theme (Unknown here).
ColorScheme parse_gnome_color_scheme(std::string_view output);
// The output of `gsettings get org.gnome.desktop.interface gtk-theme`: a name with "dark" in it
// ("'Adwaita-dark'") is dark, any other name light.
ColorScheme parse_gtk_theme_name(std::string_view output);

// Runs `argv[0]` from PATH with the arguments and returns its standard output when it exits with
// status 0 within `timeout`; the child is killed and nothing returned otherwise.
std::optional<std::string> run_and_capture(const std::vector<std::string>& argv,
                                           std::chrono::milliseconds timeout);

// The desktop's scheme. After `prefetch_desktop_color_scheme` the first call takes the answer of
// that read (waiting for it if it is still running); every other call reads the setting.
ColorScheme desktop_color_scheme();
// Starts reading the scheme on a thread of its own, so the gsettings runs overlap the rest of the
// start instead of delaying the first window.
void prefetch_desktop_color_scheme();

}  // namespace velmo::platform
