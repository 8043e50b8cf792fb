/*
 * Keeps the window bounds in a file beside the connection file. Loading reports no error to its
 * caller: whatever goes wrong ends in the empty record, so windows fall back to default positions.
 * Saving does pass its error on, and leaves the sequence check to the file object.
 */
#include "window_state/window_state_store.h"

#include "lib/log.h"
#include "window_state/window_state_json.h"

namespace velmo::window_state {

WindowStateStore WindowStateStore::open(
    const std::expected<std::filesystem::path, storage::StorageError>& connections_file) {
    if (!connections_file) {
        lib::log::warn("Window positions are not persistent: " +
                       connections_file.error().display());
        return WindowStateStore();
    }
    // A connection file "data/connections.json" gives "data/window_state.json".
    return WindowStateStore(connections_file->parent_path() / "window_state.json");
}

WindowStates WindowStateStore::load() const {
    const auto& path = file_.path();
    if (!path) return {};
    auto text = session_state::read_utf8_file(file_);
    if (!text) return {};
    auto states = parse_window_states(*text);
    if (!states) {
        // Blank text does not parse either, but it holds nothing worth keeping, so it is neither
        // reported nor set aside.
        if (!session_state::is_blank(*text)) {
            lib::log::warn("window state file is unreadable, using default positions: " +
                           states.error());
            file_.set_aside_unreadable(states.error());
        }
        return {};
    }
    return std::move(*states);
}

std::expected<void, storage::StorageError> WindowStateStore::save(const WindowStates& states,
                                                                  std::uint64_t sequence) const {
    return file_.save(states, sequence);
}

}  // namespace velmo::window_state
