#include "mcp/server/session_shelf.h"

#include <algorithm>
#include <utility>

namespace velmo::mcp::server {

void SessionShelf::put(Kept kept) {
    if (!kept.session) return;
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(kept));
}

std::unique_ptr<db::driver::QuerySession> SessionShelf::take(
    const std::string& connection_id, const std::optional<std::string>& database,
    std::uint64_t settings, std::vector<std::unique_ptr<db::driver::QuerySession>>* stale) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<db::driver::QuerySession> found;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->connection_id != connection_id) {
            ++it;
            continue;
        }
        if (it->settings != settings) {
            stale->push_back(std::move(it->session));
            it = kept_.erase(it);
            continue;
        }
        if (!found && it->database == database) {
            found = std::move(it->session);
            it = kept_.erase(it);
            continue;
        }
        ++it;
    }
    return found;
}

std::vector<std::unique_ptr<db::driver::QuerySession>> SessionShelf::take_idle(
    std::chrono::steady_clock::duration idle) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<db::driver::QuerySession>> taken;
    std::lock_guard lock(mutex_);
    const auto old = std::stable_partition(
        kept_.begin(), kept_.end(), [&](const Kept& kept) { return now - kept.last_use < idle; });
    for (auto it = old; it != kept_.end(); ++it) taken.push_back(std::move(it->session));
    kept_.erase(old, kept_.end());
    return taken;
}

std::vector<std::unique_ptr<db::driver::QuerySession>> SessionShelf::take_all() {
    std::vector<std::unique_ptr<db::driver::QuerySession>> taken;
    std::lock_guard lock(mutex_);
    taken.reserve(kept_.size());
    for (auto& kept : kept_) taken.push_back(std::move(kept.session));
    kept_.clear();
    return taken;
}

}  // namespace velmo::mcp::server
