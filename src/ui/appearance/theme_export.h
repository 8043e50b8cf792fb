#pragma once

// Theme files: the text of one (a family's light and dark theme with their grid colours under
// "x-velmo-grid") and the export of the family shown in the current appearance.

#include <QWidget>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app_state/preferences.h"
#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {

// None when the text cannot be made (a name or colour that is not UTF-8).
std::optional<std::string> theme_file_json(std::string_view family_name,
                                           const kit::ThemeConfig& light,
                                           const kit::ThemeConfig& dark, const TokenMap& grid_light,
                                           const TokenMap& grid_dark);

struct ThemeExport {
    std::string suggested_name;  // family_id_from_name(name) + ".json"
    std::string text;
};
// The family shown in `dark` appearance, both modes with their overrides; nothing when the family
// lacks one of its themes or its text cannot be made.
std::optional<ThemeExport> build_theme_export(const app_state::Preferences& preferences, bool dark);

// Downloads, else Documents, else nothing.
std::optional<std::filesystem::path> export_start_folder();
// Creates or replaces the file; the error is the system's text.
std::expected<void, std::string> write_theme_file(const std::filesystem::path& path,
                                                  const std::string& text);

enum class ExportNotice { Done, Failed };
struct ExportHooks {
    // Asks for the target path (nothing: cancelled); the default is the system's save dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* page, const QString& start)>
        choose_path;
    // Shows the notification in the page's window; the default is a toast.
    std::function<void(QWidget* page, ExportNotice notice)> notify;
};
ExportHooks default_export_hooks();

// Exports the family shown in the kit's current appearance; never changes the preferences.
void export_current_theme(QWidget* page, const app_state::Preferences& preferences,
                          const ExportHooks& hooks = default_export_hooks());

}  // namespace velmo::ui::appearance
