#pragma once

// The welcome list's changes to the connection file: each loads every record, changes them and
// saves, under the manager's store lock.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection_record.h"
#include "storage/export_import/move_connection.h"
#include "storage/storage_error.h"

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::storage::export_import {

// The four credential entries of a connection: the password, ":ssh", ":sentinel", ":entra".
std::array<std::string, 4> secret_entry_names(std::string_view id);

// Whether a secret is still stored under the id: left by a connection whose secrets could not be
// removed when it was deleted. Such an id is never handed to a new connection, which would read
// it. A store that cannot be read counts as holding none.
bool secret_left_under(ConnectionManager& manager, const std::string& id);

// The first record with the id gets the group (none: ungrouped) and keeps its place.
std::expected<void, StorageError> set_connection_group(ConnectionManager& manager,
                                                       const std::string& id,
                                                       const std::optional<std::string>& group);
// move_connection on the stored records; the not-found error when it refuses.
std::expected<void, StorageError> move_stored_connection(ConnectionManager& manager,
                                                         const std::string& id,
                                                         const std::optional<std::string>& group,
                                                         const MoveAnchor& anchor);
// Every record of the old group gets the new name, or none (the group is dissolved).
std::expected<void, StorageError> rename_group(ConnectionManager& manager,
                                               const std::string& old_name,
                                               const std::optional<std::string>& new_name);

// What a delete could not clean up: the credential entries whose removal failed, with the error.
struct DeleteOutcome {
    std::vector<std::pair<std::string, StorageError>> secret_failures;
};
// Removes every record with the id, then its secrets and whatever the manager keeps open for it.
// A record that is already gone is a success.
std::expected<DeleteOutcome, StorageError> delete_connection(ConnectionManager& manager,
                                                             const std::string& id);

// A copy of the record directly after it: a fresh id, "<name> Copy" made unique, and the
// source's secrets under the copy's entries. On failure nothing of the copy remains.
std::expected<StoredConnectionConfig, StorageError> duplicate_connection(ConnectionManager& manager,
                                                                         const std::string& id);

}  // namespace velmo::storage::export_import
