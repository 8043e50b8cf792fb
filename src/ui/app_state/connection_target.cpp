/*
 * Builds a one-line label from a record: an address chosen by engine kind and by whether a user is
 * set, then the database name where one applies.
 */
#include "ui/app_state/connection_target.h"

#include <fmt/format.h>

namespace velmo::ui::app_state {

std::string connection_target_label(const storage::StoredConnectionConfig& record) {
    const bool file_engine =
        record.kind == storage::DbKind::Sqlite || record.kind == storage::DbKind::DuckDb;
    std::string address;
    if (file_engine) {
        // A file engine without a path gives an empty label.
        if (record.path) address = record.path->filename().string();
    } else if (!record.user.empty()) {
        address = fmt::format("{}@{}:{}", record.user, record.host, record.port);
    } else {
        address = fmt::format("{}:{}", record.host, record.port);
    }
    // User "app", host "db", port 5432 and database "shop" give "app@db:5432 · shop".
    if (file_engine || !record.database || record.database->empty()) return address;
    return address + " \u00b7 " + *record.database;
}

}  // namespace velmo::ui::app_state
