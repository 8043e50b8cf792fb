#pragma once

// The store of "window_state.json": one per process, copied cheaply into each background save;
// all copies share the number of the last save written.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "session_state/sequenced_file.h"
#include "storage/storage_error.h"
#include "window_state/window_states.h"

namespace velmo::window_state {

class WindowStateStore {
  public:
    WindowStateStore() = default;  // without a path: in memory only
    explicit WindowStateStore(std::filesystem::path path) : file_(std::move(path)) {}

    // The store in the data folder of the connection file; without a data folder it logs
    // "Window positions are not persistent: " and the error, and has no path.
    static WindowStateStore open(
        const std::expected<std::filesystem::path, storage::StorageError>& connections_file);

    // The remembered bounds; the empty record when the file is missing or unreadable, with a WARN
    // when it holds text that cannot be read.
    WindowStates load() const;

    // Writes the whole record when `sequence` is newer than the last one written.
    std::expected<void, storage::StorageError> save(const WindowStates& states,
                                                    std::uint64_t sequence) const;

    const session_state::SequencedFile& file() const { return file_; }

  private:
    session_state::SequencedFile file_;
};

}  // namespace velmo::window_state
