#pragma once

// The per-user data folder "Velmo" and the paths derived from it. Every record file is a sibling of
// "connections.json", so they all land in one folder.

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/known_folders.h"
#include "storage/storage_error.h"

namespace velmo::ui::app_state {

using ConnectionsFile = std::expected<std::filesystem::path, storage::StorageError>;

// "connections.json" in the data folder; the no-data-folder error unless all base folders are
// known.
ConnectionsFile connections_file_path(const std::optional<platform::KnownFolders>& folders);

// Moves the folder of the former program name into place when the data folder does not exist yet;
// a failed move is logged and the data stays where it was.
void migrate_legacy_data_dir(const std::optional<platform::KnownFolders>& folders);

// The folder of favourites and history: the one holding the connection file.
std::expected<std::filesystem::path, storage::StorageError> open_query_store(
    const ConnectionsFile& connections_file);

// "preferences.json" beside the connection file.
std::expected<std::filesystem::path, storage::StorageError> preferences_file_path(
    const ConnectionsFile& connections_file);

}  // namespace velmo::ui::app_state
