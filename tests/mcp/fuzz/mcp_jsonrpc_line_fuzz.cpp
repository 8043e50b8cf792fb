// One JSON-RPC line from an AI client, of any bytes, through the MCP request router with tools
// that answer at once: every answer is one JSON-RPC object with a result or an error, and every
// request (an object with a method and an id) gets exactly one answer that carries its id.

#include <cstdint>
#include <string_view>

#include "mcp/server/router.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo::mcp;
using server::McpHandler;
using server::ToolBodies;
using server::ToolReply;

ToolBodies answering_bodies() {
    ToolBodies b;
    const auto empty = [](auto&&...) { return ToolOutcome(Json::array()); };
    b.list_connections = empty;
    b.list_tables = empty;
    b.describe_table = empty;
    b.search_objects = empty;
    b.sample_rows = empty;
    b.run_select = [](auto, const auto&, ToolReply reply) { reply(ToolOutcome(Json::array())); };
    b.explain = [](auto, const auto&, ToolReply reply) { reply(ToolOutcome(Json::array())); };
    b.run_command = empty;
    b.propose_change = empty;
    b.get_change_status = empty;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    static McpHandler handler(1, std::nullopt, answering_bodies());
    const auto answer = handler.handle_line(line);
    const Json sent = Json::parse(line, nullptr, false);
    const Json* id = nullptr;
    if (sent.is_object() && sent.contains("method") && sent["method"].is_string() &&
        sent.contains("id") && (sent["id"].is_string() || sent["id"].is_number_integer()))
        id = &sent["id"];
    if (id) VELMO_FUZZ_CHECK(answer.has_value());
    if (!answer) return 0;
    const Json reply = Json::parse(*answer, nullptr, false);
    VELMO_FUZZ_CHECK(reply.is_object());
    VELMO_FUZZ_CHECK(reply.contains("jsonrpc") && reply["jsonrpc"] == "2.0");
    VELMO_FUZZ_CHECK(reply.contains("result") != reply.contains("error"));
    if (id) VELMO_FUZZ_CHECK(reply.contains("id") && reply["id"] == *id);
    return 0;
}
