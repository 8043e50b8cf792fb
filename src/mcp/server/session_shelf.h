#pragma once

// The read-only sessions that clients which went left behind, for the next client's calls on the
// same connection: opening one (and warming the server's catalogue caches for the read check)
// costs a call far more than the call itself.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/query_session.h"

namespace velmo::mcp::server {

// A connection's settings generation now (ConnectionManager::settings_generation).
using SettingsNow = std::function<std::uint64_t(const std::string& connection_id)>;

class SessionShelf {
  public:
    using Sessions = std::vector<std::unique_ptr<db::driver::QuerySession>>;
    // Each one a backend logged in on the server, counted against its connection limit: so many
    // per connection and generation, whatever schemas the AI named.
    static constexpr std::size_t kMostKept = 2;
    struct Kept {
        std::string connection_id;
        std::optional<std::string> database;
        std::uint64_t settings = 0;  // the connection's settings generation it was opened under
        std::unique_ptr<db::driver::QuerySession> session;
        std::chrono::steady_clock::time_point last_use{};
    };
    // `settings_now`: where given, a session of an older generation than its connection's is
    // never kept (its connection was edited, switched, removed or its AI access changed).
    explicit SessionShelf(SettingsNow settings_now = {}) : settings_now_(std::move(settings_now)) {}
    // Keeps the session; what is not kept (of older settings, or the least recently used past
    // kMostKept) goes back for the caller to close.
    [[nodiscard]] Sessions put(Kept kept);
    // A session kept for the connection, the database and the settings generation; sessions of
    // the connection under an older generation go to `stale`, for the caller to close.
    std::unique_ptr<db::driver::QuerySession> take(const std::string& connection_id,
                                                   const std::optional<std::string>& database,
                                                   std::uint64_t settings, Sessions* stale);
    // The sessions unused for `idle` or longer, and those of older settings, for the caller to
    // close.
    Sessions take_idle(std::chrono::steady_clock::duration idle);
    Sessions take_all();

  private:
    bool outdated(const Kept& kept) const;

    SettingsNow settings_now_;
    std::mutex mutex_;
    std::vector<Kept> kept_;
};

}  // namespace velmo::mcp::server
