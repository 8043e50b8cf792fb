#include "main/mcp_bridge_entry.h"

#include <cstdio>

namespace velmo::main {

// The bridge is not part of this build yet; say so rather than pretend to serve.
int run_mcp_bridge() {
    std::fputs("velmo: the MCP bridge is not available in this build\n", stderr);
    return 1;
}

}  // namespace velmo::main
