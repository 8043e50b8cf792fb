#pragma once

// The pieces of "scheme://user:password@host:port/path?query" and the decoding both the parser
// and the tests rely on.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::connection_url {

struct UrlParts {
    std::string scheme;  // lower case
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string hosts;  // raw, still encoded; may hold several "host:port" joined by ","
    std::string path;   // raw, after the "/" that ends the hosts; empty when there is none
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
};

// Splits an address whose scheme is known; errors are translated texts.
std::expected<UrlParts, std::string> split_url(std::string_view text);

// The refusal of a part holding a raw line break or other control character, which an address
// never holds unescaped (a paste wrapped over lines); none when the part is free of them.
std::optional<std::string> raw_control_refusal(std::string_view part);

// Decodes %XX escapes ("+" stays as it is); none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// One "host", "host:port" or "[v6]:port"; errors are translated texts.
struct HostPort {
    std::string host;
    std::optional<std::uint16_t> port;
};
std::expected<HostPort, std::string> split_host_port(std::string_view text);
// Whether a host, its escapes undone, holds only what a name or an address may hold.
bool is_host_text(std::string_view host);

}  // namespace velmo::connection_url
