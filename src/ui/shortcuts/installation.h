#pragma once

// The process-wide keymap and its installation: at start-up the fixed main list, the configurable
// commands with their defaults, then the ER diagram, welcome and favourite-form lists; later the
// configurable stretch is rebuilt in place from the preferences' override map.

#include <QObject>
#include <vector>

#include "ui/shortcuts/keymap/keymap.h"

namespace velmo::ui::shortcuts {

// The keymap the dispatcher matches against. UI thread only.
keymap::Keymap& global_keymap();

// Tells views and the menus that the bindings changed.
class KeymapNotifier : public QObject {
    Q_OBJECT
  public:
    static KeymapNotifier& global();
  signals:
    void changed();
};

std::vector<keymap::Binding> bind_fixed_keys();
std::vector<keymap::Binding> bind_er_diagram_keys();
std::vector<keymap::Binding> bind_welcome_keys();
std::vector<keymap::Binding> bind_favorite_form_keys();

// Appends the bindings to the global keymap and tells the notifier.
void bind_keys(std::vector<keymap::Binding> bindings);

// Appends the configurable commands with their defaults and records their range.
void install_default_keymap();

// Everything start-up binds, in order, and the dispatcher on the application. Call once, after
// the QApplication exists and before the application state is built.
void install_startup_keymap();

// Replaces the configurable bindings with those of `overrides` (each ignored entry is logged as
// "ignored shortcut override <id> = <text>"), then tells the notifier, which re-installs the menus.
void rebind_configurable_commands(const keymap::ShortcutOverrides& overrides);

}  // namespace velmo::ui::shortcuts
