#include "pernock/error.h"

#include <utility>

namespace velmo::pernock {

namespace {
TdsError make(TdsError::Variant v, std::string message) {
    TdsError e;
    e.variant = v;
    e.message = std::move(message);
    return e;
}
}  // namespace

TdsError TdsError::io(IoKind kind, std::string message) {
    TdsError e = make(Variant::Io, std::move(message));
    e.io_kind = kind;
    return e;
}
TdsError TdsError::protocol(std::string message) {
    return make(Variant::Protocol, std::move(message));
}
TdsError TdsError::encoding(std::string message) {
    return make(Variant::Encoding, std::move(message));
}
TdsError TdsError::conversion(std::string message) {
    return make(Variant::Conversion, std::move(message));
}
TdsError TdsError::bulk_input(std::string message) {
    return make(Variant::BulkInput, std::move(message));
}
TdsError TdsError::utf16() {
    return make(Variant::Utf16, {});
}
TdsError TdsError::parse_int(std::string reason) {
    return make(Variant::ParseInt, std::move(reason));
}
TdsError TdsError::tls(std::string message) {
    return make(Variant::Tls, std::move(message));
}

TdsError TdsError::from_server(TokenError token) {
    TdsError e = make(Variant::Server, {});
    e.server = std::move(token);
    return e;
}

TdsError TdsError::routing(std::string host, std::uint16_t port) {
    TdsError e = make(Variant::Routing, {});
    e.host = std::move(host);
    e.port = port;
    return e;
}

std::string token_error_display(const TokenError& e) {
    return "'" + e.message + "' on server " + e.server + " executing " + e.procedure + " on line " +
           std::to_string(e.line) + " (code: " + std::to_string(e.code) +
           ", state: " + std::to_string(e.state) + ", class: " + std::to_string(e.error_class) +
           ")";
}

std::string error_display(const TdsError& e) {
    using V = TdsError::Variant;
    switch (e.variant) {
        case V::Io:
            return "An error occurred during the attempt of performing I/O: " + e.message;
        case V::Protocol:
            return "Protocol error: " + e.message;
        case V::Encoding:
            return "Encoding error: " + e.message;
        case V::Conversion:
            return "Conversion error: " + e.message;
        case V::Utf8:
            return "UTF-8 error";
        case V::Utf16:
            return "UTF-16 error";
        case V::ParseInt:
            return "Error parsing an integer: " + e.message;
        case V::Server:
            return "Token error: " + token_error_display(e.server);
        case V::Tls:
            return "Error forming TLS connection: " + e.message;
        case V::Routing:
            return "Server requested a connection to an alternative address: `" + e.host + ":" +
                   std::to_string(e.port) + "`";
        case V::BulkInput:
            return "BULK UPLOAD input failure: " + e.message;
    }
    return e.message;
}

}  // namespace velmo::pernock
