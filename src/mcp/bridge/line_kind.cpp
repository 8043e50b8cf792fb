#include "mcp/bridge/line_kind.h"

namespace velmo::mcp::bridge {

LineKind classify_line(std::string_view line) {
    const Json parsed = Json::parse(line, nullptr, false);
    LineKind out;
    if (parsed.is_discarded() || !parsed.is_object()) return out;
    const bool has_method = parsed.contains("method");
    const bool has_id = parsed.contains("id");
    if (has_method) {
        const Json& method = parsed["method"];
        if (method.is_string()) out.method = method.get<std::string>();
    }
    if (has_id) out.id = parsed["id"];
    if (has_method && has_id)
        out.kind = LineKind::Kind::Request;
    else if (has_method)
        out.kind = LineKind::Kind::Notification;
    else if (has_id)
        out.kind = LineKind::Kind::Response;
    return out;
}

std::string error_reply(const Json& id, std::string_view message) {
    return compact_json(Json{
        {"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", -32000}, {"message", message}}}});
}

bool same_id(const Json& a, const Json& b) {
    return a.type() == b.type() && a == b;
}

}  // namespace velmo::mcp::bridge
