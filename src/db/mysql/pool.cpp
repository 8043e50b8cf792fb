#include "db/mysql/pool.h"

#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

namespace velmo::db::mysql {

namespace {

// An idle connection is sent nothing unasked until the server ends it (its last error packet,
// then the close), so a socket with nothing to read is still open.
bool nothing_came(const Connection& connection) {
    pollfd descriptor{static_cast<int>(mysql_get_socket(connection.handle())), POLLIN | POLLRDHUP,
                      0};
    return ::poll(&descriptor, 1, 0) == 0;
}

}  // namespace

PooledConnection::~PooledConnection() {
    if (pool_ && connection_) pool_->give_back(std::move(connection_));
}

std::shared_ptr<ConnectionPool> ConnectionPool::create(ConnectOptions options) {
    return std::shared_ptr<ConnectionPool>(new ConnectionPool(std::move(options)));
}

std::expected<PooledConnection, driver::DbError> ConnectionPool::acquire() {
    for (;;) {
        std::unique_ptr<Connection> connection;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) break;
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
        // An idle connection the server dropped (wait_timeout) is replaced, not handed out. The
        // round trip that tells also sets back the one character set a trigger or a view's
        // function leaves behind (the server restores the others after them), which would have
        // every text read next come in latin1. One that ran nothing since sign-in has nothing
        // to set back: what the server sent it on closing tells without a round trip.
        if (connection->as_signed_in) {
            connection->as_signed_in = false;
            if (nothing_came(*connection))
                return PooledConnection(shared_from_this(), std::move(connection));
            continue;
        }
        if (mysql_query(connection->handle(), kKeepResultsCharset) == 0)
            return PooledConnection(shared_from_this(), std::move(connection));
    }
    auto opened = open_dedicated();
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (auto read = read_sign_in(**opened); !read) return std::unexpected(std::move(read.error()));
    return PooledConnection(shared_from_this(), std::move(*opened));
}

std::expected<std::unique_ptr<Connection>, driver::DbError> ConnectionPool::open_dedicated() const {
    return open_connection(options_);
}

std::expected<std::unique_ptr<Connection>, driver::DbError> ConnectionPool::open_for_local_load()
    const {
    ConnectOptions options = options_;
    options.local_files = true;
    return open_connection(options);
}

std::string ConnectionPool::adopt(std::unique_ptr<Connection> connection) {
    // Only the connect ran on it: nothing to reset. One whose sign-in cannot be read is left to
    // the next take, which opens another and tells why.
    if (!connection || !read_sign_in(*connection)) return {};
    connection->as_signed_in = connection->sign_in.results_in_utf8mb4;
    std::string version = connection->sign_in.version;
    std::lock_guard lock(mutex_);
    signed_in_version_ = version;
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
    return version;
}

std::string ConnectionPool::signed_in_version() const {
    std::lock_guard lock(mutex_);
    return signed_in_version_;
}

std::size_t ConnectionPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() >= kMaxIdle) return;  // closed by going out of scope
    }
    if (!ready_for_next(*connection)) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

bool ConnectionPool::ready_for_next(Connection& connection) {
    // A reset or change-user in the middle of an XA transaction leaves it on the server with no
    // session to end it. The XA one refuses a plain ROLLBACK; closing ends it as the server ends
    // any session's (a prepared XA branch outlives its session by design and stays recoverable).
    if (connection.dirty && in_transaction(connection) &&
        !run_discarding(connection, "ROLLBACK").has_value())
        return false;
    // Any statement may have run a trigger or function of the user's. Reset on return, not on
    // take, so that a lock or transaction it left is not held while the connection sits idle.
    const SignInState& sign_in = connection.sign_in;
    if (sign_in.counted && !sign_in.hourly_connections)
        return change_to_sign_in(connection, options_.client);
    if (!sign_in.counted && !without_reset_) {
        if (reset_connection(connection, options_)) return true;
        if (mysql_errno(connection.handle()) != ER_UNKNOWN_COM_ERROR) return false;
        without_reset_ = true;
    }
    // Neither a reset nor a change-user: what the user's own text left cannot be undone, while a
    // trigger's or function's leftovers are the price of the account's limits or an old server.
    return !connection.dirty;
}

bool reset_connection(Connection& connection, const ConnectOptions& options) {
    if (!reset_to_sign_in(connection)) return false;
    // Stored programs cannot change the default database: only the user's own text can.
    if (!connection.dirty) return true;
    connection.dirty = false;
    const auto& database = options.client.database;
    if (database && !database->empty()) {
        if (mysql_select_db(connection.handle(), database->c_str()) != 0) return false;
    } else {
        // Without a default database the connection must not keep the one a USE chose; a reset
        // cannot clear it, so the connection is given up.
        MYSQL_RES* result = nullptr;
        static constexpr std::string_view kAsk = "SELECT DATABASE()";
        if (mysql_real_query(connection.handle(), kAsk.data(), kAsk.size()) != 0) return false;
        result = mysql_store_result(connection.handle());
        if (result == nullptr) return false;
        MYSQL_ROW row = mysql_fetch_row(result);
        const bool none = row != nullptr && row[0] == nullptr;
        mysql_free_result(result);
        if (!none) return false;
    }
    return true;
}

}  // namespace velmo::db::mysql
