#pragma once

// The nine short texts a server's INFO sections are summed up in, for the server tab's cards and
// the overview page: version, mode and role, uptime, clients, memory, operations, hit rate, keys.

#include <string>
#include <vector>

#include "db/redis/info_text.h"

namespace velmo::ui::redis::server {

using db::redis::InfoSection;

// "—", the one placeholder of a value the server did not report.
inline constexpr const char* kDash = "\u2014";

struct ServerSummary {
    std::string version;
    std::string mode;  // mode · role
    std::string uptime;
    std::string clients;
    std::string memory_used;
    std::string memory_limit;
    std::string ops_per_sec;
    std::string hit_rate;
    std::string keys;
};

// Valkey reports the Redis version it is compatible with in "redis_version": its own product and
// version are shown instead, and its "server_mode" stands in for the missing "redis_mode".
ServerSummary redis_server_summary(const std::vector<InfoSection>& sections);

// The mode half of the summary ("Standalone", "Sentinel", "Cluster", or the value as reported).
std::string mode_text(const std::vector<InfoSection>& sections);

}  // namespace velmo::ui::redis::server
