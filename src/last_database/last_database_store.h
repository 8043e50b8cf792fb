#pragma once

// The store of "last_databases.json": one per process, copied cheaply into each background save;
// all copies share the number of the last save written.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "last_database/last_databases.h"
#include "session_state/sequenced_file.h"
#include "storage/storage_error.h"

namespace velmo::last_database {

class LastDatabaseStore {
  public:
    LastDatabaseStore() = default;  // without a path: in memory only
    explicit LastDatabaseStore(std::filesystem::path path) : file_(std::move(path)) {}

    // The store in the data folder of the connection file; without a data folder it logs
    // "Last databases are not persistent: " and the error, and has no path.
    static LastDatabaseStore open(
        const std::expected<std::filesystem::path, storage::StorageError>& connections_file);

    // The remembered choices; the empty record when the file is missing or unreadable, with a WARN
    // when it holds text that cannot be read.
    LastDatabases load() const;

    // Writes the whole record when `sequence` is newer than the last one written.
    std::expected<void, storage::StorageError> save(const LastDatabases& record,
                                                    std::uint64_t sequence) const;

    const session_state::SequencedFile& file() const { return file_; }

  private:
    session_state::SequencedFile file_;
};

}  // namespace velmo::last_database
