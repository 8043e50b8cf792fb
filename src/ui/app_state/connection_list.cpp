/*
 * Keeps the stored connection records in memory, fills them from the connection file in a
 * background load and signals views when they change. The first load is queued by the constructor
 * and guarded by first_load_pending_, so it is either begun here or taken over by a caller. Each
 * load or whole-list replacement raises load_generation_, and a load's result is used only if the
 * number is still the same when it arrives.
 */
#include "ui/app_state/connection_list.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "lib/log.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::app_state {

ConnectionList::ConnectionList(std::shared_ptr<storage::ConnectionManager> manager, QObject* parent)
    : QObject(parent), manager_(std::move(manager)) {
    loading_ = true;
    // Begun once the caller's turn ends, so a reader built in that turn can take it over.
    first_load_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag may have been cleared since the call was queued, by a takeover, a reload or
            // a list set directly; loading here as well would repeat that work.
            if (!first_load_pending_) return;
            first_load_pending_ = false;
            load();
        },
        Qt::QueuedConnection);
}

// Without a manager there is no file to read: loading_ stays false and reload returns at once.
ConnectionList::ConnectionList(std::vector<storage::StoredConnectionConfig> records,
                               QObject* parent)
    : QObject(parent), records_(std::move(records)) {}

std::optional<storage::StoredConnectionConfig> ConnectionList::find(const std::string& id) const {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const auto& record) { return record.id == id; });
    if (it == records_.end()) return std::nullopt;
    return it->clone();
}

void ConnectionList::upsert(storage::StoredConnectionConfig record) {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const auto& r) { return r.id == record.id; });
    if (it != records_.end()) {
        *it = std::move(record);
        // Sends a copy, so a slot that changes the list cannot invalidate the record it was given.
        // An appended record emits only `changed`.
        emit saved(it->clone());
    } else {
        records_.push_back(std::move(record));
    }
    emit changed();
}

void ConnectionList::remove(const std::string& id) {
    // Told even when a reload dropped the record already: the connection's windows still close.
    std::erase_if(records_, [&](const auto& r) { return r.id == id; });
    emit deleted(id);
    emit changed();
}

bool ConnectionList::take_first_load() {
    // Reads and clears the flag in one step, so a second caller gets false. loading_ stays true
    // until the caller delivers.
    return std::exchange(first_load_pending_, false);
}

void ConnectionList::set_load_failed(std::string error) {
    ++load_generation_;
    first_load_pending_ = false;
    load_error_ = std::move(error);
    loading_ = false;
    emit changed();
}

void ConnectionList::set_records(std::vector<storage::StoredConnectionConfig> records) {
    ++load_generation_;
    first_load_pending_ = false;
    records_ = std::move(records);
    loading_ = false;
    load_error_.reset();
    emit changed();
}

void ConnectionList::reload() {
    if (!manager_) return;
    first_load_pending_ = false;
    load();
}

void ConnectionList::load() {
    const auto generation = ++load_generation_;
    kit::run_in_background(
        this, [path = manager_->path()] { return storage::load_connections(path); },
        [this, generation](
            std::expected<std::vector<storage::StoredConnectionConfig>, storage::StorageError>
                loaded) {
            // If this load took generation 1 and set_records then raised it to 2, the late result
            // is dropped here.
            if (generation != load_generation_) return;
            if (loaded) {
                records_ = std::move(*loaded);
                load_error_.reset();
            } else {
                // The records from before the failed load stay in place.
                load_error_ = loaded.error().display();
                lib::log::error("Failed to load connections: " + *load_error_);
            }
            loading_ = false;
            emit changed();
        });
}

}  // namespace velmo::ui::app_state
