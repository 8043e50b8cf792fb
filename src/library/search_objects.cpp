#include "library/search_objects.h"

#include "storage/driver_opening.h"

namespace velmo::library {

std::expected<std::vector<SearchObject>, db::driver::DbError> list_objects(
    const db::driver::Driver& driver) {
    auto schemas = driver.list_schemas();
    if (!schemas) return std::unexpected(std::move(schemas.error()));
    drop_system_schemas(*schemas);
    std::vector<SearchObject> objects;
    for (const auto& schema : *schemas) {
        if (auto tables = driver.list_tables(schema)) {
            for (auto& name : *tables) objects.push_back({schema, std::move(name), false});
        }
        if (auto views = driver.list_views(schema)) {
            for (auto& name : *views) objects.push_back({schema, std::move(name), true});
        }
    }
    return objects;
}

std::expected<LoadedObjects, storage::StorageError> load_objects(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto found = storage::find_connection(manager, connection_id);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(storage::StorageError::not_found(connection_id));
    auto driver = storage::open_logged_driver(manager, **found);
    if (!driver) return std::unexpected(std::move(driver.error()));
    auto objects = list_objects(**driver);
    if (!objects)
        return std::unexpected(storage::StorageError::database(std::move(objects.error())));
    return LoadedObjects{std::move(*driver), std::move(*objects)};
}

}  // namespace velmo::library
