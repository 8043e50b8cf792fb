#pragma once

// The read-only sessions that clients which went left behind, for the next client's calls on the
// same connection: opening one (and warming the server's catalogue caches for the read check)
// costs a call far more than the call itself.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/query_session.h"

namespace velmo::mcp::server {

class SessionShelf {
  public:
    struct Kept {
        std::string connection_id;
        std::optional<std::string> database;
        std::uint64_t settings = 0;  // the connection's settings generation it was opened under
        std::unique_ptr<db::driver::QuerySession> session;
        std::chrono::steady_clock::time_point last_use{};
    };
    void put(Kept kept);
    // A session kept for the connection, the database and the settings generation; sessions of
    // the connection under an older generation go to `stale`, for the caller to close.
    std::unique_ptr<db::driver::QuerySession> take(
        const std::string& connection_id, const std::optional<std::string>& database,
        std::uint64_t settings, std::vector<std::unique_ptr<db::driver::QuerySession>>* stale);
    // The sessions unused for `idle` or longer, for the caller to close.
    std::vector<std::unique_ptr<db::driver::QuerySession>> take_idle(
        std::chrono::steady_clock::duration idle);
    std::vector<std::unique_ptr<db::driver::QuerySession>> take_all();

  private:
    std::mutex mutex_;
    std::vector<Kept> kept_;
};

}  // namespace velmo::mcp::server
