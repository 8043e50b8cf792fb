#pragma once

// A node written "host:port" or "[v6]:port", as connection records and node lists give it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::lib {

struct HostPortText {
    std::string_view host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;
};

// None for an empty host, a host with ':' outside brackets, or a port that `parse_port` refuses.
// The text is taken untrimmed.
std::optional<HostPortText> split_host_port(std::string_view text);

// 1 to 65535 in decimal digits, with an optional leading '+'.
std::optional<std::uint16_t> parse_port(std::string_view text);

}  // namespace velmo::lib
