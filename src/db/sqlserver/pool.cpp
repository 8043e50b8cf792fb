#include "db/sqlserver/pool.h"

namespace velmo::db::sqlserver {

PooledConnection::~PooledConnection() {
    if (pool_ && connection_) pool_->give_back_used(std::move(connection_));
}

std::shared_ptr<ConnectionPool> ConnectionPool::create(ConnectParams params) {
    return std::shared_ptr<ConnectionPool>(new ConnectionPool(std::move(params)));
}

DbResult<PooledConnection> ConnectionPool::take() {
    for (;;) {
        std::unique_ptr<SqlServerConnection> connection;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) break;
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
        return PooledConnection(shared_from_this(), std::move(connection));
    }
    auto opened = open_dedicated();
    if (!opened) return std::unexpected(std::move(opened.error()));
    return PooledConnection(shared_from_this(), std::move(*opened));
}

DbResult<std::unique_ptr<SqlServerConnection>> ConnectionPool::open_dedicated() const {
    return connect_on_thread(params_);
}

void ConnectionPool::adopt(std::unique_ptr<SqlServerConnection> connection) {
    if (connection) give_back(std::move(connection));
}

std::size_t ConnectionPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void ConnectionPool::give_back_used(std::unique_ptr<SqlServerConnection> connection) {
    if (connection->broken) return;
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() >= kMaxIdle) return;  // closed here, no reset spent on it
    }
    // Any statement may have run a trigger or function of the user's, not only their own SQL. The
    // reset runs now, on the worker handing it back, so a session's app lock or an open
    // transaction is not held while the connection sits idle; one whose reset fails is closed.
    if (!reset_session(*connection)) return;
    give_back(std::move(connection));
}

void ConnectionPool::give_back(std::unique_ptr<SqlServerConnection> connection) {
    if (connection->broken) return;  // closed here
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

}  // namespace velmo::db::sqlserver
