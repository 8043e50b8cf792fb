#pragma once

#include <chrono>
#include <memory>

#include "db/driver/db_error.h"
#include "db/redis/client/connection.h"
#include "db/redis/driver/endpoint_config.h"

namespace velmo::db::redis::driver {

inline constexpr const char* kAuthFailed = "Authentication failed: incorrect username or password";
// A Sentinel's refusal names the Sentinel, whose sign-in may differ from the data nodes' one.
inline constexpr const char* kSentinelAuthFailed =
    "Sentinel authentication failed: incorrect Sentinel username or password";

// A dropped connection, I/O failure or time-out is the connection-lost kind, everything else
// (server error replies too) the query-failed kind.
db::driver::DbError map_error(const client::ClientError& error);
// An error reply of the server as the query-failed kind.
db::driver::DbError reply_error(const RedisReply::Error& error);

// A connection signed in, with read and write time-outs set; a refused sign-in is the
// connection-failed kind with the authentication text.
std::expected<std::unique_ptr<client::Connection>, db::driver::DbError> connect_with_timeouts(
    const client::ConnectInfo& info, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_write_timeout);
// The same for one Sentinel of the set, signed in with the Sentinel's own user and password.
std::expected<std::unique_ptr<client::Connection>, db::driver::DbError> connect_sentinel_node(
    const EndpointConfig& base, const SentinelConfig& sentinel, const HostPort& at,
    std::chrono::milliseconds read_write_timeout);

}  // namespace velmo::db::redis::driver
