#pragma once

// The connection manager's SSH tunnel slot, filled with libssh tunnels.

#include "storage/engine_openers.h"
#include "tunnel/tunnel_params.h"

namespace velmo::engine_wiring {

// The tunnel settings of a record that has SSH settings.
tunnel::TunnelParams tunnel_params(const storage::StoredConnectionConfig& record,
                                   const std::optional<std::string>& secret,
                                   const std::filesystem::path& known_hosts);

storage::TunnelOpener tunnel_opener();

}  // namespace velmo::engine_wiring
