#pragma once

// Connection files: the "Velmo-connections" document (format version 1) that Export writes and
// Import reads. A file never carries a secret, and an import writes none to the credential store.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection_record.h"
#include "storage/storage_error.h"

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::storage::export_import {

inline constexpr std::string_view kConnectionFileFormat = "Velmo-connections";
inline constexpr int kConnectionFileVersion = 1;

// The file text: {"format", "version", "connections"}, two-space indent. Records hold no secret.
std::string write_connection_file(const std::vector<StoredConnectionConfig>& records);

// The records of a file, or the message (in the active language) that says why it was rejected.
std::expected<std::vector<StoredConnectionConfig>, std::string> read_connection_file(
    std::string_view bytes);

// Fresh ids ("conn_<micros>_<n>", never the file's own) and names made unique among the stored
// ones and each other, and never one `secret_left` says a secret is still stored under;
// `now_micros` is the base of the ids. What a file may grant is cut back: AI access starts off,
// and write protection is kept only where it is stricter than the default.
std::vector<StoredConnectionConfig> prepare_imported(
    const std::vector<StoredConnectionConfig>& stored, std::vector<StoredConnectionConfig> imported,
    std::uint64_t now_micros, const std::function<bool(const std::string&)>& secret_left = {});

// Whether an imported record needs a password or passphrase typed in before it can connect.
bool needs_secret_after_import(const StoredConnectionConfig& record);

// Writes the stored records whose id is in `ids` (all of them when none), in stored order.
std::expected<std::size_t, StorageError> export_connections(
    ConnectionManager& manager, const std::filesystem::path& path,
    const std::optional<std::vector<std::string>>& ids);

struct ImportResult {
    std::vector<StoredConnectionConfig> records;  // as stored
    std::size_t need_secret = 0;
};
// Appends the file's connections to the store, under the store lock.
std::expected<ImportResult, StorageError> import_connections(ConnectionManager& manager,
                                                             const std::filesystem::path& path);

// Microseconds since the Unix epoch (0 before it).
std::uint64_t now_micros();
// `name`, else `name` + " 2", " 3", ... : the first that `taken` does not hold.
std::string unique_name(const std::string& name, const std::vector<std::string>& taken);

}  // namespace velmo::storage::export_import
