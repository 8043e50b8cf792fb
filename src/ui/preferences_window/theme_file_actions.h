#pragma once

// The theme page's file work: importing a theme file as a new family (chosen for both modes at
// once), and deleting an imported family's file. The file system work runs in the background;
// each result is announced as a toast in the settings window, dropped when that window has closed
// meanwhile, while what the task did stays done.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ui/preferences_window/preference_access.h"

namespace velmo::ui::preferences_window {

struct ThemeFileHooks {
    // The themes folder; none when the data folder is unknown.
    std::function<std::optional<std::filesystem::path>()> themes_dir;
    // The file to import (nothing: cancelled); the default is the system's open dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* window)> choose_import_file;
    // Runs `confirmed` once the user confirms the deletion; the default is the kit's dialog.
    std::function<void(QWidget* window, const QString& family_name,
                       std::function<void()> confirmed)>
        confirm_delete;
};

ThemeFileHooks default_theme_file_hooks();

// `done` runs on the UI thread when the task has ended, whatever its outcome (tests wait on it).
void import_theme(QWidget* window, const PreferenceAccess& access, const ThemeFileHooks& hooks,
                  const std::function<void()>& done = {});
void confirm_delete_family(QWidget* window, const PreferenceAccess& access,
                           const ThemeFileHooks& hooks, const std::string& id,
                           const std::string& name, const std::function<void()>& done = {});
void delete_family(QWidget* window, const PreferenceAccess& access, const ThemeFileHooks& hooks,
                   const std::string& id, const std::string& name,
                   const std::function<void()>& done = {});

}  // namespace velmo::ui::preferences_window
