#pragma once

// The driver's idle connections: at most five stay open, the most recently returned is handed
// out first. A connection that served an operation is reset as it comes back, so a USE, SET, temp
// table, session lock or open transaction left by the user's SQL or by a trigger of theirs is
// neither held while idle nor reaches a later operation; a broken one is closed.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {

class ConnectionPool;

// A connection borrowed from the pool; goes back when this ends.
class PooledConnection {
  public:
    PooledConnection(std::shared_ptr<ConnectionPool> pool,
                     std::unique_ptr<SqlServerConnection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) noexcept = default;
    ~PooledConnection();

    SqlServerConnection& operator*() const { return *connection_; }
    SqlServerConnection* operator->() const { return connection_.get(); }

  private:
    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<SqlServerConnection> connection_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
  public:
    static constexpr std::size_t kMaxIdle = 5;

    static std::shared_ptr<ConnectionPool> create(ConnectParams params);

    const ConnectParams& params() const { return params_; }
    DbResult<PooledConnection> take();
    // A connection of its own, outside the pool (sessions and streams).
    DbResult<std::unique_ptr<SqlServerConnection>> open_dedicated() const;
    void adopt(std::unique_ptr<SqlServerConnection> connection);
    std::size_t idle_count() const;

  private:
    explicit ConnectionPool(ConnectParams params) : params_(std::move(params)) {}
    friend class PooledConnection;
    // Resets one that served an operation first.
    void give_back_used(std::unique_ptr<SqlServerConnection> connection);
    void give_back(std::unique_ptr<SqlServerConnection> connection);

    ConnectParams params_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<SqlServerConnection>> idle_;
};

}  // namespace velmo::db::sqlserver
