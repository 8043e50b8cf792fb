#pragma once

// Asks the SSH agent behind a socket how many keys it holds, so that an empty agent and an agent
// whose keys the server refuses read differently.

#include <cstddef>
#include <expected>
#include <string>

namespace velmo::tunnel {

// The number of identities the agent lists, or why it could not be asked (the system's text
// for a socket that cannot be reached).
std::expected<std::size_t, std::string> agent_identity_count(const std::string& socket_path);

}  // namespace velmo::tunnel
