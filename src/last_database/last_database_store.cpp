/*
 * Keeps the last chosen databases in a file beside the connection file; a load that fails for
 * whatever reason yields an empty record, while a failed save is returned to the caller.
 */
#include "last_database/last_database_store.h"

#include "lib/log.h"

namespace velmo::last_database {

LastDatabaseStore LastDatabaseStore::open(
    const std::expected<std::filesystem::path, storage::StorageError>& connections_file) {
    if (!connections_file) {
        lib::log::warn("Last databases are not persistent: " + connections_file.error().display());
        return LastDatabaseStore();
    }
    // Only the folder is taken over: /data/a.json leads to /data/last_databases.json.
    return LastDatabaseStore(connections_file->parent_path() / "last_databases.json");
}

LastDatabases LastDatabaseStore::load() const {
    const auto& path = file_.path();
    if (!path) return {};
    auto text = session_state::read_utf8_file(file_);
    if (!text) return {};
    auto record = parse_last_databases(*text);
    if (!record) {
        // Blank text counts as no record yet, so it gives the empty record without a warning and
        // the file is not set aside.
        if (!session_state::is_blank(*text)) {
            lib::log::warn("last database file is unreadable, using driver defaults: " +
                           record.error());
            file_.set_aside_unreadable(record.error());
        }
        return {};
    }
    return std::move(*record);
}

std::expected<void, storage::StorageError> LastDatabaseStore::save(const LastDatabases& record,
                                                                   std::uint64_t sequence) const {
    return file_.save(record, sequence);
}

}  // namespace velmo::last_database
