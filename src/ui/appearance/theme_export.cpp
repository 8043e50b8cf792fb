/*
 * Builds the text of a theme file from a family and the user's overrides, then writes it to a path
 * the user picks. The text is made first, on the calling thread, so a family that cannot be
 * exported is reported before any path is asked for. Only the disk write runs in the background,
 * and its result comes back as a notice through the hooks.
 */
#include "ui/appearance/theme_export.h"

#include <memory>

#include "lib/log.h"
#include "platform/known_folders.h"
#include "storage/atomic_json.h"
#include "ui/appearance/apply_theme.h"
#include "ui/appearance/color_text.h"
#include "ui/appearance/theme_document.h"
#include "ui/appearance/theme_overrides.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::appearance {
namespace {

using Json = nlohmann::ordered_json;

Json theme_with_grid(const kit::ThemeConfig& theme, std::string_view family_name, bool dark,
                     const TokenMap& grid) {
    Json json = kit::theme_config_to_json(theme);
    // Nulls go first, then the fixed members are set over whatever name and mode the configuration
    // carried. A customized theme is thus written under its family's name.
    strip_nulls(json);
    normalize_theme_entry(json, family_name, dark);
    Json colours = grid_colours_object(grid);
    // Without grid colours the member is left out altogether rather than written as an empty
    // object.
    if (!colours.empty()) json["x-velmo-grid"] = std::move(colours);
    return json;
}

}  // namespace

std::optional<std::string> theme_file_json(std::string_view family_name,
                                           const kit::ThemeConfig& light,
                                           const kit::ThemeConfig& dark, const TokenMap& grid_light,
                                           const TokenMap& grid_dark) {
    Json file = Json::object();
    // ordered_json writes members in the order they are added, so the name stands ahead of the
    // themes, and the light theme ahead of the dark one.
    file["name"] = std::string(family_name);
    file["themes"] = Json::array({theme_with_grid(light, family_name, false, grid_light),
                                  theme_with_grid(dark, family_name, true, grid_dark)});
    return to_pretty_json(file);
}

std::optional<ThemeExport> build_theme_export(const app_state::Preferences& preferences,
                                              bool dark) {
    // The mode only decides which preference names the family; both of its themes are exported.
    // With dark true and theme_dark "dawn", the file holds Dawn Light and Dawn Dark, whatever
    // theme_light says.
    const auto family =
        theme_family_or_default(dark ? preferences.theme_dark : preferences.theme_light);
    const auto light_theme = theme_for_mode(*family, false);
    const auto dark_theme = theme_for_mode(*family, true);
    // Both pointers are dereferenced below, and a family may have no theme registered under its
    // name, as when its document failed to parse.
    if (!light_theme || !dark_theme) return std::nullopt;
    // Each mode's overrides are used twice: apply_theme_overrides takes the syntax and editor keys
    // and skips the grid keys, which are merged with the family's own grid colours instead.
    const TokenMap light_overrides = family_overrides(preferences, family->id, false);
    const TokenMap dark_overrides = family_overrides(preferences, family->id, true);
    // A text that cannot be made is a failed export, never an empty file.
    auto text = theme_file_json(family->name, apply_theme_overrides(*light_theme, light_overrides),
                                apply_theme_overrides(*dark_theme, dark_overrides),
                                merge_grid_overrides(family->grid_light, light_overrides),
                                merge_grid_overrides(family->grid_dark, dark_overrides));
    if (!text) return std::nullopt;
    return ThemeExport{family_id_from_name(family->name) + ".json", std::move(*text)};
}

std::optional<std::filesystem::path> export_start_folder() {
    if (auto downloads = platform::downloads_folder()) return downloads;
    return platform::documents_folder();
}

std::expected<void, std::string> write_theme_file(const std::filesystem::path& path,
                                                  const std::string& text) {
    // Beside the target and renamed over it when whole: a full disk keeps the earlier export.
    if (auto written = storage::write_file_atomic(path, text); !written) {
        return std::unexpected(written.error().reason());
    }
    return {};
}

void export_current_theme(QWidget* page, const app_state::Preferences& preferences,
                          const ExportHooks& hooks) {
    const auto exported = build_theme_export(preferences, kit::Theme::global().is_dark());
    if (!exported) {
        hooks.notify(page, ExportNotice::Failed);
        return;
    }
    const auto folder = export_start_folder();
    // Without a start folder the dialog is given the bare file name.
    const std::filesystem::path suggested = folder
                                                ? *folder / exported->suggested_name
                                                : std::filesystem::path(exported->suggested_name);
    const auto path = hooks.choose_path(page, QString::fromStdString(suggested.string()));
    // Cancelling is not a failure, so it ends without a notice.
    if (!path) return;
    // The hooks are held by reference and may be the temporary made for the default argument, gone
    // before the write ends. The completion therefore needs its own copy of the function.
    auto notify = hooks.notify;
    // Becomes null if the page is destroyed during the write; notify is then called with a null
    // page and has to accept that.
    QPointer<QWidget> target(page);
    // The work owns copies of the path and the text and touches no widget, so it depends on
    // nothing that may go away meanwhile.
    kit::run_in_background(
        page, [path = *path, text = exported->text] { return write_theme_file(path, text); },
        [target, notify](std::expected<void, std::string> written) {
            if (!written) {
                // The system's reason goes to the log only; the notice just says that the export
                // failed.
                lib::log::warn("Failed to export theme: " + written.error());
                notify(target.data(), ExportNotice::Failed);
            } else {
                notify(target.data(), ExportNotice::Done);
            }
        });
}

}  // namespace velmo::ui::appearance
