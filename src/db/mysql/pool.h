#pragma once

// The driver's small pool of idle connections. Every connection is reset when it comes back: any
// statement may have run a trigger or function of the user's, so a SET, user variable, role, named
// lock, temporary table or open transaction of one caller never reaches the next one's paging or
// edits, while what the server gave the account at sign-in stays. An account whose queries,
// updates or connections the server counts is signed in again instead (the reset stops the
// counting), or, when that would spend its hourly connections, only a connection that ran the
// user's own text is closed; so is every such connection on a server without the reset.

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mysql/connection.h"

namespace velmo::db::mysql {

class ConnectionPool;

// A connection borrowed from the pool; goes back when this ends.
class PooledConnection {
  public:
    PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) noexcept = default;
    ~PooledConnection();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    // Closes it instead of giving it back (after a failure that may have left it half-way).
    void discard() { connection_.reset(); }

  private:
    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<Connection> connection_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
  public:
    static constexpr std::size_t kMaxIdle = 8;

    static std::shared_ptr<ConnectionPool> create(ConnectOptions options);

    const ConnectOptions& options() const { return options_; }
    std::expected<PooledConnection, driver::DbError> acquire();
    // A connection of its own, outside the pool (sessions, streams, imports, snapshots).
    std::expected<std::unique_ptr<Connection>, driver::DbError> open_dedicated() const;
    // The same with local files allowed, for an import's local loads.
    std::expected<std::unique_ptr<Connection>, driver::DbError> open_for_local_load() const;
    // Hands in a first connection that is already open; the server's version its sign-in read
    // gave (empty when none).
    std::string adopt(std::unique_ptr<Connection> connection);
    // The version that read gave, which every driver over this pool takes its flavour from;
    // empty before an adopt, or when the read gave none.
    std::string signed_in_version() const;
    std::size_t idle_count() const;

  private:
    explicit ConnectionPool(ConnectOptions options) : options_(std::move(options)) {}
    friend class PooledConnection;
    void give_back(std::unique_ptr<Connection> connection);
    // Puts a returned connection as the next user must find it; false: close it.
    bool ready_for_next(Connection& connection);

    ConnectOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::string signed_in_version_;
    // The server answered a reset with "unknown command": asking again would only close more.
    std::atomic<bool> without_reset_ = false;
};

// The reset to how the connection was at sign-in (reset_to_sign_in), then, after the user's own
// text (a USE), the options' database again (the reset keeps the current one). False when the
// connection cannot be trusted any more.
bool reset_connection(Connection& connection, const ConnectOptions& options);

}  // namespace velmo::db::mysql
