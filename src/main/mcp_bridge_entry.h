#pragma once

namespace velmo::main {

// The `--mcp` mode: the standard-input/standard-output bridge to the running application. Returns
// the process exit code.
int run_mcp_bridge();

}  // namespace velmo::main
