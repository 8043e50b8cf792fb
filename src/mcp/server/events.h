#pragma once

// Messages from the MCP server thread to the user interface.

#include <cstdint>
#include <string>
#include <variant>

#include "lib/channel.h"

namespace velmo::mcp {

struct ClientConnected {
    std::string label;
    std::uint64_t client_number = 0;
};
struct ClientDisconnected {
    std::uint64_t client_number = 0;
};
struct Activity {
    std::string connection_id;
    bool started = false;
};
struct ProposalsChanged {};

using McpEvent = std::variant<ClientConnected, ClientDisconnected, Activity, ProposalsChanged>;
using McpEventSender = lib::Sender<McpEvent>;

}  // namespace velmo::mcp
