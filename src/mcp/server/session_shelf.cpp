/*
 * Parks open query sessions in one mutex-guarded list until a later call can reuse them. `put`
 * adds a session and `take` hands one out by connection, database and settings generation, while
 * the two sweeps empty the list by age or entirely. No path closes a session here: each one
 * removed is moved out to the caller, so closing never happens under the mutex.
 */
#include "mcp/server/session_shelf.h"

#include <algorithm>
#include <utility>

namespace velmo::mcp::server {

bool SessionShelf::outdated(const Kept& kept) const {
    // Any difference counts, not just a lower number; without a callback nothing is outdated.
    return settings_now_ && settings_now_(kept.connection_id) != kept.settings;
}

SessionShelf::Sessions SessionShelf::put(Kept kept) {
    Sessions left;
    if (!kept.session) return left;
    if (outdated(kept)) {
        left.push_back(std::move(kept.session));
        return left;
    }
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(kept));
    const auto& added = kept_.back();
    const auto same = [&](const Kept& other) {
        return other.connection_id == added.connection_id && other.settings == added.settings;
    };
    // The database is not compared, so a third session for another database still makes 3 > 2 and
    // pushes one out, possibly the one just added.
    if (static_cast<std::size_t>(std::ranges::count_if(kept_, same)) <= kMostKept) return left;
    auto oldest = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (same(*it) && (oldest == kept_.end() || it->last_use < oldest->last_use)) oldest = it;
    left.push_back(std::move(oldest->session));
    kept_.erase(oldest);
    return left;
}

std::unique_ptr<db::driver::QuerySession> SessionShelf::take(
    const std::string& connection_id, const std::optional<std::string>& database,
    std::uint64_t settings, Sessions* stale) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<db::driver::QuerySession> found;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->connection_id != connection_id) {
            ++it;
            continue;
        }
        // The scan goes on after a match, so every entry with other settings is swept out in the
        // same call.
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

SessionShelf::Sessions SessionShelf::take_idle(std::chrono::steady_clock::duration idle) {
    const auto now = std::chrono::steady_clock::now();
    Sessions taken;
    std::lock_guard lock(mutex_);
    // The callback runs under the mutex here, so it must not call back into the shelf.
    const auto old = std::stable_partition(kept_.begin(), kept_.end(), [&](const Kept& kept) {
        return now - kept.last_use < idle && !outdated(kept);
    });
    for (auto it = old; it != kept_.end(); ++it) taken.push_back(std::move(it->session));
    kept_.erase(old, kept_.end());
    return taken;
}

SessionShelf::Sessions SessionShelf::take_all() {
    Sessions taken;
    std::lock_guard lock(mutex_);
    taken.reserve(kept_.size());
    for (auto& kept : kept_) taken.push_back(std::move(kept.session));
    kept_.clear();
    return taken;
}

}  // namespace velmo::mcp::server
