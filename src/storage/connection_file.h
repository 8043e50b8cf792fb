#pragma once

// "connections.json": a JSON array of stored connection records. An entry this version cannot read
// is never dropped: it is kept as it was and written back after the records on every save, so
// connections made by a newer version survive an edit by an older one.

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "storage/connection_record.h"
#include "storage/json_text.h"
#include "storage/storage_error.h"

namespace velmo::storage {

struct ConnectionFile {
    std::vector<StoredConnectionConfig> records;  // in file order
    std::vector<Json> kept_entries;               // unreadable elements, in file order, unchanged
};

// A missing, empty or white-space-only file gives empty lists. Errors: the I/O variant (unreadable,
// not UTF-8) or the JSON variant (not JSON, or not an array at the top).
std::expected<ConnectionFile, StorageError> read_connection_file(const std::filesystem::path& path);

// read_connection_file without the kept entries.
std::expected<std::vector<StoredConnectionConfig>, StorageError> load_connections(
    const std::filesystem::path& path);

// The records of a connection file as one list shared by its readers.
using SharedConnections = std::shared_ptr<const std::vector<StoredConnectionConfig>>;

// load_connections for callers that read the list on every request (the AI tools): the file is
// read each time, and while its bytes are those read last, the list parsed from them is handed
// out again, neither parsed nor copied. Errors are never kept.
std::expected<SharedConnections, StorageError> load_connections_cached(
    const std::filesystem::path& path);

// Replaces the file with `records`, in this order, followed by the entries kept in the current
// file. A current file that cannot be read blocks the save with its error and stays untouched.
std::expected<void, StorageError> save_connections(
    const std::filesystem::path& path, const std::vector<StoredConnectionConfig>& records);

// The number of kept entries, for the welcome window; none when the file cannot be read.
std::optional<size_t> unreadable_connection_count(const std::filesystem::path& path);

}  // namespace velmo::storage
