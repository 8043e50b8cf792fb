#pragma once

// The desktop's light or dark preference, the GNOME/freedesktop interface settings as GSettings
// gives them: read from dconf's and the schemas' files in this process where those settle it,
// else through GSettings itself. Unknown when the desktop has no such setting.

#include <optional>
#include <string_view>

#include "platform/gsettings_files.h"

namespace velmo::platform {

enum class ColorScheme { Unknown, Light, Dark };

// The value of org.gnome.desktop.interface color-scheme, bare or quoted as `gsettings get` prints
// it: "prefer-dark" is dark, "prefer-light" light, "default" leaves it to the GTK theme (Unknown
// here).
ColorScheme parse_gnome_color_scheme(std::string_view output);
// The value of org.gnome.desktop.interface gtk-theme: a name with "dark" in it ("Adwaita-dark")
// is dark, any other name light.
ColorScheme parse_gtk_theme_name(std::string_view output);

// The scheme from the settings' files alone (no GIO); nothing where GSettings could answer
// otherwise than those files say. Tests name a folder of dconf's session profiles of their own.
std::optional<ColorScheme> desktop_color_scheme_from_files(
    std::string_view dconf_runtime_profiles = kDconfRuntimeProfiles);
// The scheme as GSettings gives it, through GIO in this process.
ColorScheme desktop_color_scheme_through_gio();

// The desktop's scheme. After `prefetch_desktop_color_scheme` the first call takes the answer of
// that read (waiting for it if it is still running); every other call reads the setting.
ColorScheme desktop_color_scheme();
// Reads the scheme from the settings' files at once where they settle it; else starts reading
// it through GSettings, so the read overlaps the rest of the start: in a process of its own when
// called while this process has a single thread (GIO is then never loaded here for it), on a
// thread otherwise.
void prefetch_desktop_color_scheme();

}  // namespace velmo::platform
