/*
 * Turns the id of a saved connection into open driver sessions, for the workspace itself and for
 * further databases. Each function that takes the manager looks the record up again by id, so it
 * opens with the settings stored at that moment. Opening a single session hands the error to the
 * caller, while reopening a list carries on past failures. The list for that comes from the saved
 * tabs, worked out without touching the store.
 */
#include "ui/workspace/workspace_jobs.h"

#include <algorithm>

#include "lib/log.h"
#include "storage/driver_opening.h"

namespace velmo::ui::workspace {

namespace {

bool has_default_database(storage::DbKind kind) {
    return kind == storage::DbKind::Postgres || kind == storage::DbKind::SqlServer ||
           kind == storage::DbKind::CockroachDb;
}

}  // namespace

std::expected<OpenedSession, storage::StorageError> open_connection_job(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto found = storage::find_connection(manager, connection_id);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto& stored = *found;
    // The lookup has two layers: `found` itself fails when the lookup went wrong, while an empty
    // value inside it means that no record has this id.
    if (!stored) return std::unexpected(storage::StorageError::not_found(connection_id));
    const auto& record = *stored;
    auto driver = storage::open_logged_driver(manager, record);
    if (!driver) return std::unexpected(std::move(driver.error()));
    OpenedSession session{std::move(*driver), std::nullopt};
    // Asked only once the driver is open; for other kinds, such as MySQL, the field stays empty.
    if (has_default_database(record.kind))
        session.default_database = manager.default_database(record);
    return session;
}

std::expected<storage::DriverHandle, storage::StorageError> open_database_job(
    storage::ConnectionManager& manager, const std::string& connection_id,
    const std::string& database) {
    auto found = storage::find_connection(manager, connection_id);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto& stored = *found;
    if (!stored) return std::unexpected(storage::StorageError::not_found(connection_id));
    return storage::open_logged_driver_for_database(manager, *stored, database);
}

std::map<std::string, storage::DriverHandle> reopen_databases(
    storage::ConnectionManager& manager, const std::string& connection_id,
    const std::vector<std::string>& databases) {
    std::map<std::string, storage::DriverHandle> drivers;
    // A record that is gone, or a store that cannot be read, reopens nothing.
    auto found = storage::find_connection(manager, connection_id);
    if (!found) return drivers;
    const auto& stored = *found;
    if (!stored) return drivers;
    for (const auto& name : databases) {
        auto driver = storage::open_logged_driver_for_database(manager, *stored, name);
        if (!driver) {
            lib::log::error("failed to reopen database {}: {}", name, driver.error().display());
            // One database that fails must not cost the others their sessions; the caller can tell
            // it by its missing key.
            continue;
        }
        drivers.emplace(name, std::move(*driver));
    }
    return drivers;
}

std::vector<std::string> databases_to_reopen(const std::vector<session_state::TabSession>& tabs,
                                             const std::optional<std::string>& current) {
    std::vector<std::string> names;
    for (const auto& tab : tabs) {
        std::string database;
        // A table in a schema of another database needs that database's session; one without
        // schemas is reached through the workspace's session by its database-qualified name. So
        // is a diagram, unless its schema is the database itself.
        if (const auto* table = std::get_if<session_state::tab::Table>(&tab);
            table && table->schema)
            database = table->database;
        if (const auto* er = std::get_if<session_state::tab::Er>(&tab);
            er && er->schema != er->database)
            database = er->database;
        // An empty name means the tab needs no session of its own. With `current` "app", a table
        // in a schema of "app" is skipped and one in a schema of "sales" adds "sales"; with no
        // `current` both are added.
        if (database.empty() || (current && database == *current)) continue;
        names.push_back(database);
    }
    std::sort(names.begin(), names.end());
    // unique drops only equal neighbours, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace velmo::ui::workspace
