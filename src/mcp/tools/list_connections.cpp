/*
 * Turns the cached connection list into a JSON array, leaving out the entries whose effective AI
 * access is Off; a failed load becomes an INTERNAL_ERROR.
 */
#include "mcp/tools/list_connections.h"

#include "storage/connection_file.h"
#include "storage/connection_record.h"

namespace velmo::mcp::capability {

ToolOutcome list_connections(const std::filesystem::path& connection_file) {
    auto stored = storage::load_connections_cached(connection_file);
    if (!stored) return std::unexpected(internal_error(stored.error()));
    // Starts as an array, so with no connection left the answer is [] rather than null.
    Json list = Json::array();
    for (const auto& c : **stored) {
        if (storage::effective_ai_access(c) == storage::AiAccess::Off) continue;
        list.push_back(Json{{"id", c.id}, {"name", c.name}, {"kind", storage::json_name(c.kind)}});
    }
    return list;
}

}  // namespace velmo::mcp::capability
