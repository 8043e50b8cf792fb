/*
 * Places the session file beside the connection file and reads and writes it through the store's
 * SequencedFile. Restoring is best effort: a failure at any step from path to text to parsed
 * session ends in an empty list.
 */
#include "session_state/session_store.h"

#include "lib/log.h"
#include "session_state/session_json.h"

namespace velmo::session_state {

std::expected<SessionStore, storage::StorageError> session_file_path(
    const std::expected<std::filesystem::path, storage::StorageError>& connections_file) {
    if (!connections_file) return std::unexpected(connections_file.error());
    auto path = *connections_file;
    // "/data/connections.json" becomes "/data/session.json".
    path.replace_filename("session.json");
    return SessionStore{SequencedFile(std::move(path))};
}

std::vector<WorkspaceSession> load_session(const SessionStore& store) {
    const auto& path = store.file.path();
    if (!path) return {};
    auto text = read_utf8_file(store.file);
    if (!text) return {};
    auto session = parse_session(*text);
    if (!session) {
        // Blank text that fails to parse also arrives here; it is neither logged nor set aside.
        if (!is_blank(*text)) {
            lib::log::warn("last session file is unreadable, not restoring: " + session.error());
            store.file.set_aside_unreadable(session.error());
        }
        return {};
    }
    return std::move(session->workspaces);
}

std::expected<void, storage::StorageError> save(const SessionStore& store,
                                                const SessionState& session,
                                                std::uint64_t sequence) {
    return store.file.save(session, sequence);
}

}  // namespace velmo::session_state
