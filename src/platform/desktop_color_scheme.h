#pragma once

// The desktop's light or dark preference, read from the GNOME/freedesktop settings in this
// process through GSettings. Unknown when the desktop has no such setting.

#include <string_view>

namespace velmo::platform {

enum class ColorScheme { Unknown, Light, Dark };

// The value of org.gnome.desktop.interface color-scheme, bare or quoted as `gsettings get` prints
// it: "prefer-dark" is dark, "prefer-light" light, "default" leaves it to the GTK theme (Unknown
// here).
ColorScheme parse_gnome_color_scheme(std::string_view output);
// The value of org.gnome.desktop.interface gtk-theme: a name with "dark" in it ("Adwaita-dark")
// is dark, any other name light.
ColorScheme parse_gtk_theme_name(std::string_view output);

// The desktop's scheme. After `prefetch_desktop_color_scheme` the first call takes the answer of
// that read (waiting for it if it is still running); every other call reads the setting.
ColorScheme desktop_color_scheme();
// Starts reading the scheme, so the read overlaps the rest of the start: in a process of its own
// when called while this process has a single thread (GIO is then never loaded here for it), on
// a thread otherwise.
void prefetch_desktop_color_scheme();

}  // namespace velmo::platform
