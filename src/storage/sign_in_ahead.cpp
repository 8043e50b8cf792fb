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

bool ConnectionManager::begin_ahead(const std::string& id, const AheadResult& result) {
    if (cached_driver(id)) return false;
    std::lock_guard lock(aheads_mutex_);
    return aheads_.try_emplace(id, result).second;
}

std::optional<ConnectionManager::AheadResult> ConnectionManager::take_ahead(const std::string& id) {
    std::lock_guard lock(aheads_mutex_);
    auto node = aheads_.extract(id);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
}

void sign_in_ahead(const std::shared_ptr<ConnectionManager>& manager, const std::string& id) {
    auto promise = std::make_shared<std::promise<ConnectionManager::AheadOpen>>();
    if (!manager->begin_ahead(id, promise->get_future().share())) return;
    const bool started = db::driver::run_detached_in_turn([manager, id, promise] {
        ConnectionManager::AheadOpen ahead;
        auto found = find_connection(*manager, id);
        if (found && *found && signs_in_ahead((*found)->kind)) {
            ahead.record = std::move(**found);
            ahead.driver = manager->open_now(*ahead.record);
        }
        promise->set_value(std::move(ahead));
    });
    if (started) return;
    (void)manager->take_ahead(id);
    promise->set_value({});
}

}  // namespace velmo::storage
