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
        case ClientErrorKind::Auth:
        case ClientErrorKind::Server:
            break;
    }
    return DbError::query(error.text);
}

DbError reply_error(const RedisReply::Error& error) {
    return DbError::query(error.text);
}

std::expected<std::unique_ptr<client::Connection>, DbError> connect_with_timeouts(
    const client::ConnectInfo& info, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_write_timeout) {
    auto connection = client::Connection::open(info, connect_timeout);
    if (!connection) {
        if (connection.error().kind == ClientErrorKind::Auth) {
            return std::unexpected(DbError::connection(kAuthFailed));
        }
        return std::unexpected(DbError::connection(connection.error().text));
    }
    (*connection)->set_timeouts(read_write_timeout, read_write_timeout);
    return std::move(*connection);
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
    return {settings.host, settings.port, settings.user, settings.password, settings.tls};
}

}  // namespace velmo::db::redis::driver
