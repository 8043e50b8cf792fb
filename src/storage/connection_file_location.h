#pragma once

// Where the connection file lives for this run. When the data folder cannot be used, the store
// falls back to a file in the temporary folder; connections saved there are easily lost, so the
// reason is kept for the application to show the user once a view can, not only to log it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "storage/storage_error.h"

namespace velmo::storage {

struct ConnectionFileLocation {
    std::filesystem::path path;
    std::optional<std::string>
        fallback_reason;  // the error's text when `path` is the fallback file

    bool is_fallback() const { return fallback_reason.has_value(); }
};

// "Velmo_connections.json" in the system's temporary folder.
std::filesystem::path fallback_connection_file_path();

// The data folder's connection file, or the fallback file with the reason it could not be used.
ConnectionFileLocation choose_connection_file(
    const std::expected<std::filesystem::path, StorageError>& data_file);

// A file beside the connection file, e.g. "sidebar_state.json".
std::filesystem::path beside_connection_file(const std::filesystem::path& connection_file,
                                             std::string_view name);

}  // namespace velmo::storage
