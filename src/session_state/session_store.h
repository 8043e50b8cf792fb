#pragma once

// The store of "session.json": created once at start-up, cloned cheaply into each background save;
// all clones share the number of the last snapshot written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "session_state/sequenced_file.h"
#include "session_state/session_records.h"
#include "storage/storage_error.h"

namespace velmo::session_state {

struct SessionStore {
    SequencedFile file;  // no path when the data folder could not be determined
};

// The store beside the connection file: its final name replaced by "session.json". Takes the
// result of the application state's connection-file lookup and passes its error on.
std::expected<SessionStore, storage::StorageError> session_file_path(
    const std::expected<std::filesystem::path, storage::StorageError>& connections_file);

// The workspaces of the last session; never fails. A file that is missing, unreadable, not UTF-8
// or blank gives nothing silently; one that cannot be read as a session gives nothing and a WARN.
std::vector<WorkspaceSession> load_session(const SessionStore& store);

// Writes the snapshot when `sequence` is newer than the last one written. Success also when
// nothing is written (no path, or an older number).
std::expected<void, storage::StorageError> save(const SessionStore& store,
                                                const SessionState& session,
                                                std::uint64_t sequence);

}  // namespace velmo::session_state
