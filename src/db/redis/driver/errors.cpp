/*
 * Turns client failures into the driver's error kinds and opens signed-in connections to data
 * nodes and Sentinels. Both connect functions go through one helper and differ in the credentials
 * and the refusal text they hand it. The endpoint helpers at the end reduce a deployment's
 * settings to what a single connection needs.
 */
#include "db/redis/driver/errors.h"

namespace velmo::db::redis::driver {

using client::ClientErrorKind;
using db::driver::DbError;

DbError map_error(const client::ClientError& error) {
    switch (error.kind) {
        case ClientErrorKind::Io:
        case ClientErrorKind::Timeout:
        case ClientErrorKind::Protocol:
        case ClientErrorKind::Tls:
            return DbError::session_lost(error.text);
        // Auth and Server leave the switch for the query-failed return below, so they do not read
        // as a lost session.
        case ClientErrorKind::Auth:
        case ClientErrorKind::Server:
            break;
    }
    return DbError::query(error.text);
}

DbError reply_error(const RedisReply::Error& error) {
    return DbError::query(error.text);
}

namespace {

std::expected<std::unique_ptr<client::Connection>, DbError> open_signed_in(
    const client::ConnectInfo& info, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_write_timeout, const char* refused) {
    auto connection = client::Connection::open(info, connect_timeout);
    if (!connection) {
        // Only a refused sign-in gets the caller's fixed text; other open failures keep the
        // client's own text.
        if (connection.error().kind == ClientErrorKind::Auth) {
            return std::unexpected(DbError::connection(refused));
        }
        return std::unexpected(DbError::connection(connection.error().text));
    }
    (*connection)->set_timeouts(read_write_timeout, read_write_timeout);
    return std::move(*connection);
}

}  // namespace

std::expected<std::unique_ptr<client::Connection>, DbError> connect_with_timeouts(
    const client::ConnectInfo& info, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_write_timeout) {
    return open_signed_in(info, connect_timeout, read_write_timeout, kAuthFailed);
}

std::expected<std::unique_ptr<client::Connection>, DbError> connect_sentinel_node(
    const EndpointConfig& base, const SentinelConfig& sentinel, const HostPort& at,
    std::chrono::milliseconds read_write_timeout) {
    auto info = connect_info(node_endpoint(base, at.host, at.port));
    // Both fields are overwritten even when the Sentinel has none: with a base user set and no
    // Sentinel user, info.user ends up empty, so the data nodes' sign-in is not sent to a
    // Sentinel. TLS still comes from the base settings.
    info.user = sentinel.user;
    info.password = sentinel.password;
    return open_signed_in(info, base.connect_timeout, read_write_timeout, kSentinelAuthFailed);
}

EndpointConfig node_endpoint(const EndpointConfig& settings, const std::string& host,
                             std::uint16_t port) {
    EndpointConfig copy = settings;
    copy.host = host;
    copy.port = port;
    copy.deployment = Standalone{};
    return copy;
}

client::ConnectInfo connect_info(const EndpointConfig& settings) {
    // The database number and connect time-out are not carried over, so callers pass the time-out
    // separately.
    return {settings.host, settings.port, settings.user, settings.password, settings.tls};
}

}  // namespace velmo::db::redis::driver
