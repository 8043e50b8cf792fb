/*
 * Wraps access to a connection's driver in small callable objects: the MongoDB one asks the
 * manager on each call and turns an error into text, the other returns the handle it holds.
 */
#include "ui/app_state/driver_sources.h"

#include <utility>

namespace velmo::ui::app_state {

MongoDriverSource::MongoDriverSource(storage::StoredConnectionConfig record,
                                     std::shared_ptr<storage::ConnectionManager> manager)
    : record_(std::move(record)), manager_(std::move(manager)) {}

std::expected<storage::MongoDriverHandle, std::string> MongoDriverSource::operator()() const {
    auto driver = manager_->get_mongo_driver(record_);
    if (!driver) return std::unexpected(driver.error().display());
    return *driver;
}

DriverSource::DriverSource(storage::DriverHandle driver) : driver_(std::move(driver)) {}

SharedMongoDriverSource mongo_driver_source_for(
    const std::optional<storage::StoredConnectionConfig>& record,
    std::shared_ptr<storage::ConnectionManager> manager) {
    // A missing manager also gives no source, because the call operator uses its manager without
    // checking it.
    if (!record || record->kind != storage::DbKind::MongoDb || !manager) return nullptr;
    return std::make_shared<const MongoDriverSource>(*record, std::move(manager));
}

}  // namespace velmo::ui::app_state
