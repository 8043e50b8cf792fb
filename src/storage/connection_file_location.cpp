/*
 * Picks the connection file's path, falling back to one in the temporary folder when the data file
 * lookup failed, and derives sibling paths from it.
 */
#include "storage/connection_file_location.h"

#include <system_error>

namespace velmo::storage {

std::filesystem::path fallback_connection_file_path() {
    // With an error_code a failed lookup is reported here rather than thrown, and "/tmp" steps in.
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    return folder / "Velmo_connections.json";
}

ConnectionFileLocation choose_connection_file(
    const std::expected<std::filesystem::path, StorageError>& data_file) {
    if (data_file) return {*data_file, std::nullopt};
    return {fallback_connection_file_path(), data_file.error().display()};
}

std::filesystem::path beside_connection_file(const std::filesystem::path& connection_file,
                                             std::string_view name) {
    auto path = connection_file;
    path.replace_filename(name);
    return path;
}

}  // namespace velmo::storage
