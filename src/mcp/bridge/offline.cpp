/*
 * Parses one JSON-RPC line and builds the whole reply locally, or returns none for a line it does
 * not handle. offline_answer picks by method; initialize goes through offline_initialize, which
 * checks the parameters and stores the settled protocol revision in the caller's variable.
 * tools/list reads that variable, so the same one has to be passed for later lines.
 */
#include "mcp/bridge/offline.h"

#include "mcp/server/identity.h"
#include "mcp/tools/catalogue.h"

namespace velmo::mcp::bridge {
namespace {

// The member that does not fit the initialize parameters, or none.
std::optional<std::string> initialize_mismatch(const Json& params) {
    // Absent params arrive here as null and stop at this check, so the lookups below run on an
    // object.
    if (!params.is_object()) return "invalid type: expected the initialize parameters object";
    const auto need = [&](const char* name, bool (Json::*is)() const noexcept,
                          const char* what) -> std::optional<std::string> {
        if (!params.contains(name)) return std::string("missing field `") + name + "`";
        // Reached only for a name that exists: operator[] on a const Json must not be given a
        // missing key.
        if (!(params[name].*is)())
            return std::string("invalid type for `") + name + "`: expected " + what;
        return std::nullopt;
    };
    // The first misfit is the one reported, so {} gives "missing field `protocolVersion`".
    if (auto bad = need("protocolVersion", &Json::is_string, "a string")) return bad;
    if (auto bad = need("capabilities", &Json::is_object, "an object")) return bad;
    if (auto bad = need("clientInfo", &Json::is_object, "an object")) return bad;
    return std::nullopt;
}

std::string answer_line(const Json& id, const char* member, Json value) {
    return compact_json(Json{{"jsonrpc", "2.0"}, {"id", id}, {member, std::move(value)}});
}

}  // namespace

OfflineInitialize offline_initialize(const Json& params,
                                     std::optional<std::string>& protocol_version) {
    // On a mismatch protocol_version keeps its earlier value.
    if (auto bad = initialize_mismatch(params))
        return {std::nullopt, Json{{"code", -32602}, {"message", *bad}}};
    const auto asked = params["protocolVersion"].get<std::string>();
    // The asked revision is kept only when known and older than the newest; asking for
    // kNewestRevision itself gets kNewestHandshakeRevision.
    const bool agreed = server::is_known_revision(asked) && asked < server::kNewestRevision;
    const std::string version = agreed ? asked : std::string(server::kNewestHandshakeRevision);
    Json result = server::server_info();
    result["protocolVersion"] = version;
    protocol_version = version;
    return {std::move(result), std::nullopt};
}

std::optional<std::string> offline_answer(std::string_view line,
                                          std::optional<std::string>& protocol_version) {
    // With exceptions off, malformed text becomes a discarded value and ends as none.
    const Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("id"))
        return std::nullopt;
    const Json& id = request["id"];
    const Json* method = request.contains("method") ? &request["method"] : nullptr;
    if (!method || !method->is_string()) return std::nullopt;
    const auto name = method->get<std::string>();
    if (name == "ping") return answer_line(id, "result", Json::object());
    if (name == "tools/list")
        return answer_line(id, "result", tools::list_tools_result(protocol_version));
    if (name != "initialize") return std::nullopt;
    // Missing params become null, so the tool gets an error reply instead of silence.
    auto answered = offline_initialize(
        request.contains("params") ? request["params"] : Json(nullptr), protocol_version);
    if (answered.error) return answer_line(id, "error", std::move(*answered.error));
    return answer_line(id, "result", std::move(*answered.result));
}

}  // namespace velmo::mcp::bridge
