#pragma once

// Who the server says it is, the protocol revisions it knows and the client label.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::server {

// Oldest first; revisions compare as text.
inline constexpr std::array<std::string_view, 5> kKnownRevisions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kNewestRevision = "2026-07-28";
// The newest revision that still uses the `initialize` handshake.
inline constexpr std::string_view kNewestHandshakeRevision = "2025-11-25";

bool is_known_revision(std::string_view revision);

// The revision answered to `initialize`.
std::string negotiate_revision(const std::optional<std::string>& requested);

// The `initialize` result with the newest revision.
Json server_info();

// The label of a client name: control characters dropped, at most 64 characters, trimmed;
// "AI" when nothing is left.
std::string derive_client_label(std::string_view name);

}  // namespace velmo::mcp::server
