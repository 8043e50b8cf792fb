#pragma once

// The checks a connection record must pass before it is opened, tested or saved from the dialog.
// Each refusal is one translated sentence, shown as it is. Only the file system is looked at.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection_record.h"

namespace velmo::storage {

struct NodeAddress {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const NodeAddress&) const = default;
};

// Nothing when the record is acceptable, else the translated refusal.
std::expected<void, std::string> validate_connection(const StoredConnectionConfig& config);
std::expected<void, std::string> check_tls_files(const SslConfig& ssl);

// The record's own host and port first, then the further nodes without repeats.
std::expected<std::vector<NodeAddress>, std::string> parse_redis_nodes(
    const StoredConnectionConfig& config);
// "host:port" or "[v6]:port" with a port of 1 to 65535; the text is taken untrimmed.
std::optional<NodeAddress> parse_host_port(std::string_view text);

// The record a new connection starts from in the connection dialog.
StoredConnectionConfig default_connection_config();

}  // namespace velmo::storage
