#include "main/mcp_bridge_entry.h"

#include <unistd.h>

#include "mcp/endpoint/bridge.h"
#include "platform/local_endpoint.h"

namespace velmo::main {

int run_mcp_bridge() {
    return mcp::endpoint::run_bridge(STDIN_FILENO, STDOUT_FILENO, platform::endpoint_path());
}

}  // namespace velmo::main
