#pragma once

// What a Redis driver is built from: one server, a Sentinel set with its master name, or the seed
// nodes of a cluster, with the sign-in, TLS and the connect time-out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/redis/client/connection.h"

namespace velmo::db::redis::driver {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
};

struct SentinelConfig {
    std::vector<HostPort> sentinels;  // asked in this order
    std::string master_name;
    std::optional<std::string> user;
    std::optional<std::string> password;
};

struct Standalone {};
struct Cluster {
    std::vector<HostPort> seeds;
};
using Deployment = std::variant<Standalone, SentinelConfig, Cluster>;

struct EndpointConfig {
    std::string host;
    std::uint16_t port = 6379;
    std::optional<std::string> user;
    std::optional<std::string> password;
    client::TlsOptions tls;
    Deployment deployment;
    std::chrono::milliseconds connect_timeout{10000};
    std::uint32_t database = 0;
};

// A copy aimed at one node: host and port replaced, the deployment standalone.
EndpointConfig node_endpoint(const EndpointConfig& settings, const std::string& host,
                             std::uint16_t port);
client::ConnectInfo connect_info(const EndpointConfig& settings);
// "host:port" or "[v6]:port" split; none for a text without a valid port.
std::optional<HostPort> parse_host_port(std::string_view text);

}  // namespace velmo::db::redis::driver
