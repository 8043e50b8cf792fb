/*
 * Builds whole JSON-RPC lines around values nested 200000 levels deep, pairing each with a label
 * and whether it is to be refused. Refused lines are answered with kParseErrorLine, whose id is
 * null because no id could be read from them.
 */
#pragma once

// Lines whose values nest far deeper than any message does, and the one answer they all get.

#include <string>
#include <vector>

namespace velmo::mcp::testing {

struct DeepLine {
    std::string what;
    std::string line;
    bool refused = true;  // answered as unreadable; else an answer to the ping of id 1
};

inline std::vector<DeepLine> deep_lines() {
    constexpr std::size_t kDepth = 200000;
    const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
    std::string objects;
    for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
    objects += "1" + std::string(kDepth, '}');
    // Both arguments are pasted in as raw JSON, so an id may be an array. `extra` lands inside the
    // arguments object after `sql`, hence its leading comma.
    const auto call = [](const std::string& id, const std::string& extra) {
        return R"({"jsonrpc":"2.0","id":)" + id +
               R"(,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":"SELECT 1")" +
               extra + "}}}";
    };
    // The last entry is shallow: its text starts with an escaped backslash and an escaped quote,
    // so the string is still open when the brackets come. A depth check that misread the escapes
    // would count them and refuse a valid ping.
    return {
        {"arrays in the id", call(arrays, "")},
        {"objects in the id", call(objects, "")},
        {"arrays in the params", call("5", R"(,"x":)" + arrays)},
        {"objects in the params", call("5", R"(,"x":)" + objects)},
        {"arrays in a cancel's request id",
         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + arrays +
             "}}"},
        {"arrays at the top", arrays},
        {"objects at the top", objects},
        {"brackets inside a text, after escapes",
         R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"s":"\\\")" +
             std::string(kDepth, '[') + R"("}})",
         false},
    };
}

inline constexpr const char* kParseErrorLine =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";

}  // namespace velmo::mcp::testing
