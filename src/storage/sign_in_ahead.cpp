/*
 * Opens a connection in the background and leaves the outcome as a shared future under the
 * connection's id. begin_ahead registers the future, the detached job fulfils it, and then either
 * take_ahead hands it out or drop_ahead discards it and raises the job's flag. Both extract the
 * entry under aheads_mutex_, so only one of them gets it.
 */
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "db/driver/exit_turns.h"
#include "storage/connection_manager.h"

namespace velmo::storage {

namespace {

// The kinds whose open is a network sign-in and nothing more: a SQL Server sign-in may ask the
// identity platform or a browser first, which waits for the connect flow to ask.
bool signs_in_ahead(DbKind kind) {
    switch (kind) {
        case DbKind::Postgres:
        case DbKind::CockroachDb:
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
        case DbKind::ClickHouse:
            return true;
        default:
            return false;
    }
}

}  // namespace

OpenCancel ConnectionManager::begin_ahead(const std::string& id, const AheadResult& result) {
    if (cached_driver(id)) return nullptr;
    // The map entry and the running job share this flag, so it outlives the entry's removal.
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(aheads_mutex_);
    // An entry already there stays as it is, and the second caller gets null and starts nothing.
    if (!aheads_.try_emplace(id, Ahead{result, dropped}).second) return nullptr;
    return dropped;
}

std::optional<ConnectionManager::AheadResult> ConnectionManager::take_ahead(const std::string& id) {
    std::lock_guard lock(aheads_mutex_);
    auto node = aheads_.extract(id);
    if (!node) return std::nullopt;
    return std::move(node.mapped().result);
}

bool ConnectionManager::drop_ahead(const std::string& id) {
    std::lock_guard lock(aheads_mutex_);
    auto node = aheads_.extract(id);
    if (!node) return false;
    node.mapped().dropped->store(true);
    return true;
}

void sign_in_ahead(const std::shared_ptr<ConnectionManager>& manager, const std::string& id) {
    auto promise = std::make_shared<std::promise<ConnectionManager::AheadOpen>>();
    // Registered before the job starts, so the future can be found while the job still waits or
    // runs.
    auto dropped = manager->begin_ahead(id, promise->get_future().share());
    if (!dropped) return;
    const bool started = db::driver::run_detached_in_turn([manager, id, promise, dropped] {
        ConnectionManager::AheadOpen ahead;
        auto found = find_connection(*manager, id);
        if (found && *found && signs_in_ahead((*found)->kind)) {
            ahead.record = std::move(**found);
            ahead.driver = manager->open_ahead(*ahead.record, dropped);
        }
        // Set even when the record is not found or its kind does not qualify: waiters then get an
        // empty result instead of blocking.
        promise->set_value(std::move(ahead));
    });
    if (started) return;
    (void)manager->drop_ahead(id);
    // The job will not run, yet the future may already have been taken, so it is fulfilled here
    // with an empty result.
    promise->set_value({});
}

}  // namespace velmo::storage
