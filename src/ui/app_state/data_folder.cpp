/*
 * Derives the paths of the per-user files from the known folders and renames a legacy folder to
 * the current name. The result of connections_file_path feeds the other two path functions, which
 * pass its error on unchanged. The migration has to run before anything creates the data folder,
 * because an existing entry there stops it.
 */
#include "ui/app_state/data_folder.h"

#include <system_error>

#include "lib/log.h"
#include "storage/connection_file_location.h"

namespace velmo::ui::app_state {
namespace fs = std::filesystem;

namespace {
constexpr const char* kDataFolderName = "Velmo";
constexpr const char* kLegacyFolderName = "Ostrel";
}  // namespace

ConnectionsFile connections_file_path(const std::optional<platform::KnownFolders>& folders) {
    if (!folders) return std::unexpected(storage::StorageError::no_data_folder());
    return folders->roaming_app_data / kDataFolderName / "connections.json";
}

void migrate_legacy_data_dir(const std::optional<platform::KnownFolders>& folders) {
    if (!folders) return;
    const fs::path legacy = folders->roaming_app_data / kLegacyFolderName;
    const fs::path data = folders->roaming_app_data / kDataFolderName;
    std::error_code ec;
    // Any entry under the new name counts as present, even one that cannot be listed.
    if (fs::symlink_status(data, ec).type() != fs::file_type::not_found && !ec) return;
    // With no legacy folder there is nothing to move, so this ends without a log entry.
    if (!fs::is_directory(legacy, ec)) return;
    // Both names share one parent folder, and the error code overload reports a failure through
    // `ec` instead of throwing.
    fs::rename(legacy, data, ec);
    if (ec) {
        lib::log::error("Failed to migrate legacy data directory (data remains in {}): {}",
                        kLegacyFolderName, ec.message());
    }
}

std::expected<fs::path, storage::StorageError> open_query_store(
    const ConnectionsFile& connections_file) {
    if (!connections_file) return std::unexpected(connections_file.error());
    return connections_file->parent_path();
}

std::expected<fs::path, storage::StorageError> preferences_file_path(
    const ConnectionsFile& connections_file) {
    if (!connections_file) return std::unexpected(connections_file.error());
    return storage::beside_connection_file(*connections_file, "preferences.json");
}

}  // namespace velmo::ui::app_state
