#pragma once

// The background load of what the global search finds on a connection: its record, its shared
// driver, the non-system schemas and each one's tables, then views. Blocking.

#include <expected>
#include <string>
#include <vector>

#include "library/global_search.h"
#include "storage/connection_manager.h"
#include "storage/storage_error.h"

namespace velmo::library {

struct LoadedObjects {
    storage::DriverHandle driver;
    std::vector<SearchObject> objects;
};

// A failure to read the records, a deleted record ("Connection configuration not found: id =
// ..."), a driver that cannot be opened or a schema list that fails end the load; a schema whose
// tables or views cannot be listed just adds none.
std::expected<LoadedObjects, storage::StorageError> load_objects(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The objects of a driver's non-system schemas, grouped by schema, tables before views.
std::expected<std::vector<SearchObject>, db::driver::DbError> list_objects(
    const db::driver::Driver& driver);

}  // namespace velmo::library
