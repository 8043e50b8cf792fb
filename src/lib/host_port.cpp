/*
 * Splits a node's text into host and port and accepts it only when both parts hold; the host
 * returned is a view, so the caller's text must outlive it.
 */
#include "lib/host_port.h"

namespace velmo::lib {

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested at each digit, so value never exceeds 655359 and cannot overflow however long the
        // text is.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<HostPortText> split_host_port(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto split = text.find("]:");
        if (split == std::string_view::npos) return std::nullopt;
        // "[::1]:6379" splits at 4, and the three characters from 1 give "::1".
        host = text.substr(1, split - 1);
        port = text.substr(split + 2);
    } else {
        const auto split = text.rfind(':');
        if (split == std::string_view::npos) return std::nullopt;
        host = text.substr(0, split);
        port = text.substr(split + 1);
        // "::1:6379" is refused here, as its port cannot be told from the address.
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    const auto number = parse_port(port);
    if (!number || host.empty()) return std::nullopt;
    return HostPortText{host, *number};
}

}  // namespace velmo::lib
