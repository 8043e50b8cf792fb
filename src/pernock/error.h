#pragma once
// The one error type of the TDS client: every fallible operation returns its result or a TdsError.

#include <cstdint>
#include <expected>
#include <string>

namespace velmo::pernock {

// A server ERROR token.
struct TokenError {
    std::uint32_t code = 0;
    std::uint8_t state = 0;
    std::uint8_t error_class = 0;
    std::string message;
    std::string server;
    std::string procedure;
    std::uint32_t line = 0;
};

enum class IoKind : std::uint8_t {
    ConnectionRefused,
    ConnectionReset,
    BrokenPipe,
    UnexpectedEof,
    TimedOut,
    InvalidData,
    InvalidInput,
    NotFound,
    Other,
    Interrupted,  // Client::interrupt() woke a wait for the server
};

struct TdsError {
    enum class Variant : std::uint8_t {
        Io,
        Protocol,
        Encoding,
        Conversion,
        Utf8,
        Utf16,
        ParseInt,
        Server,
        Tls,
        Routing,
        BulkInput,
    };
    Variant variant = Variant::Protocol;
    IoKind io_kind = IoKind::Other;
    std::string message;  // the variant's own text; empty for Utf8 and Utf16
    TokenError server;    // Server only
    std::string host;     // Routing only
    std::uint16_t port = 0;

    static TdsError io(IoKind kind, std::string message);
    static TdsError protocol(std::string message);
    static TdsError encoding(std::string message);
    static TdsError conversion(std::string message);
    static TdsError bulk_input(std::string message);
    static TdsError utf16();
    static TdsError parse_int(std::string reason);
    static TdsError from_server(TokenError token);
    static TdsError tls(std::string message);
    static TdsError routing(std::string host, std::uint16_t port);
};

std::string token_error_display(const TokenError& e);
std::string error_display(const TdsError& e);

template <typename T>
using Result = std::expected<T, TdsError>;

inline std::unexpected<TdsError> protocol_error(std::string message) {
    return std::unexpected(TdsError::protocol(std::move(message)));
}

}  // namespace velmo::pernock
