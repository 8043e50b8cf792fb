#pragma once

namespace velmo::main {

// The `--mcp` mode: the standard-input/standard-output bridge to the running application. Ends
// the process with its exit code.
[[noreturn]] void run_mcp_bridge();

}  // namespace velmo::main
