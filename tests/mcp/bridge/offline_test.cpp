// The bridge's own answers while the program is away, and how it reads a line.

#include "mcp/bridge/offline.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "mcp/bridge/line_kind.h"
#include "mcp/server/router.h"

namespace velmo::mcp::bridge {
namespace {

// The version is pasted in as it stands, without JSON escaping, so it must hold no quote or
// backslash. The request's id is fixed at 1.
std::string initialize(std::string_view version) {
    return std::string(
               R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
           std::string(version) +
           R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
}

TEST(OfflineAnswer, PingInitializeAndToolsList) {
    std::optional<std::string> version;
    EXPECT_EQ(offline_answer(R"({"jsonrpc":"2.0","id":5,"method":"ping"})", version),
              R"({"jsonrpc":"2.0","id":5,"result":{}})");
    struct Case {
        std::string asked;
        std::string agreed;
    };
    // The first two versions are agreed as asked. The other three, two later dates and a word that
    // is no date, are answered with 2025-11-25 instead of an error.
    for (const Case& c : {Case{"2025-06-18", "2025-06-18"}, Case{"2024-11-05", "2024-11-05"},
                          Case{"2026-07-28", "2025-11-25"}, Case{"2030-01-01", "2025-11-25"},
                          Case{"latest", "2025-11-25"}}) {
        const auto answer = offline_answer(initialize(c.asked), version);
        ASSERT_TRUE(answer);
        // Parsing throws on text that is not JSON, which fails the test, so the whole answer has
        // to be well formed and not only the members compared below.
        const Json result = Json::parse(*answer)["result"];
        EXPECT_EQ(result["protocolVersion"], c.agreed) << c.asked;
        EXPECT_EQ(result["serverInfo"], Json::parse(R"({"name":"Velmo","version":"0.8.2"})"));
        // The caller's variable gets the version agreed, not the one asked for: after the case
        // that asks for "latest" it holds 2025-11-25, and it still does when the tool list is
        // asked for below.
        EXPECT_EQ(version, c.agreed);
    }
    const auto list =
        offline_answer(R"({"jsonrpc":"2.0","id":"x","method":"tools/list"})", version);
    ASSERT_TRUE(list);
    const Json tools = Json::parse(*list);
    EXPECT_EQ(tools["id"], "x");
    ASSERT_EQ(tools["result"].size(), 1u) << "only \"tools\" before 2026-07-28";
    std::vector<std::string> names;
    for (const auto& tool : tools["result"]["tools"]) names.push_back(tool["name"]);
    // Comparing vectors checks the order as well as the names. The catalogue test holds the same
    // ten names, so a tool added or renamed has to be changed in both.
    EXPECT_EQ(names, (std::vector<std::string>{"describe_table", "explain", "get_change_status",
                                               "list_connections", "list_tables", "propose_change",
                                               "run_command", "run_select", "sample_rows",
                                               "search_objects"}));
}

TEST(OfflineAnswer, WhatGetsNoAnswerOrAnError) {
    std::optional<std::string> version;
    // In turn: a ping without an id, which is a notification and expects no answer; a tool call; a
    // method that is not a string; a batch; text that is not JSON; an empty line.
    for (const char* line : {R"({"jsonrpc":"2.0","method":"ping"})",
                             R"({"jsonrpc":"2.0","id":2,"method":"tools/call"})",
                             R"({"jsonrpc":"2.0","id":2,"method":7})", R"([1,2])", "not json", ""})
        EXPECT_EQ(offline_answer(line, version), std::nullopt) << line;
    // An initialize without params does get an answer, unlike the lines above, but an error:
    // -32602 is JSON-RPC's code for invalid params.
    const auto missing =
        offline_answer(R"({"jsonrpc":"2.0","id":3,"method":"initialize"})", version);
    ASSERT_TRUE(missing);
    EXPECT_EQ(Json::parse(*missing)["error"]["code"], -32602);
    // A refused initialize agrees on nothing, so the version has to stay unset.
    EXPECT_EQ(version, std::nullopt);
}

TEST(ClassifyLine, KindsAndIds) {
    struct Case {
        std::string line;
        LineKind::Kind kind;
        std::string method;
        std::string id;  // compact JSON
    };
    // The kind depends on which keys are present, not on their values: an id of null or a method
    // of 3 still makes a request, and a method that is not a string is left empty. A batch is
    // Other even when it holds a request.
    const Case cases[] = {
        {R"({"id":1,"method":"ping"})", LineKind::Kind::Request, "ping", "1"},
        {R"({"id":null,"method":"x"})", LineKind::Kind::Request, "x", "null"},
        {R"({"id":"a","method":3})", LineKind::Kind::Request, "", R"("a")"},
        {R"({"method":"notifications/initialized"})", LineKind::Kind::Notification,
         "notifications/initialized", "null"},
        {R"({"id":1.0,"result":{}})", LineKind::Kind::Response, "", "1.0"},
        {R"([{"id":1,"method":"ping"}])", LineKind::Kind::Other, "", "null"},
        {"", LineKind::Kind::Other, "", "null"},
    };
    for (const auto& c : cases) {
        const LineKind kind = classify_line(c.line);
        EXPECT_EQ(kind.kind, c.kind) << c.line;
        EXPECT_EQ(kind.method, c.method) << c.line;
        EXPECT_EQ(compact_json(kind.id), c.id) << c.line;
    }
    // This is stricter than the JSON library's own ==, which takes 1 and 1.0 for equal.
    EXPECT_FALSE(same_id(Json(1), Json(1.0)));
    EXPECT_TRUE(same_id(Json("1"), Json("1")));
    // A request's -0 is answered as 0, which reads back unsigned.
    EXPECT_TRUE(same_id(classify_line(R"({"id":-0,"method":"ping"})").id,
                        *response_id(R"({"jsonrpc":"2.0","id":0,"result":{}})")));
    EXPECT_FALSE(same_id(Json("0"), Json(0)));
    // The id is passed as JSON text and put in unchanged, so a string id has to come with its
    // quotes.
    EXPECT_EQ(error_reply("null", "gone"),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"gone"}})");
}

// The bridge waits on a request exactly when the program answers it under its id, and its own
// error replies carry the id's bytes as the tool wrote them.
TEST(ClassifyLine, TheBridgeWaitsOnWhatTheProgramAnswersUnderItsId) {
    // The long numbers sit at the limits of the integer types: 9223372036854775807 is the largest
    // signed 64-bit value, 18446744073709551615 the largest unsigned one, and the next number up
    // fits neither.
    const char* const ids[] = {
        "7",
        "-0",
        "9223372036854775807",
        "18446744073709551615",
        "18446744073709551616",
        "123456789012345678901234567890",
        "1.5",
        "1.0",
        "1e2",
        "1E+2",
        "-0.0",
        "null",
        "true",
        "false",
        R"("a")",
        R"("\u0061\n")",
        "[]",
        "[1]",
        R"({"a":1})",
    };
    // The expected result is taken from the real handler and not written down per id, so the
    // bridge and the program cannot drift apart unnoticed.
    server::McpHandler program(1, std::nullopt, {});
    for (const std::string id : ids) {
        const std::string line = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
        const LineKind kind = classify_line(line);
        // Each ping has to get some answer, as the result is dereferenced unchecked. An id the
        // program does not accept shows as a null id in that answer.
        const Json answer = Json::parse(*program.handle_line(line));
        EXPECT_EQ(kind.answered_by_id, !answer["id"].is_null()) << line;
        // The text is kept beside the parsed id because printing the parsed value could spell it
        // differently: 1E+2 would not come back as 1E+2.
        EXPECT_EQ(kind.id_text, id);
        EXPECT_EQ(
            error_reply(kind.id_text, "gone"),
            R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32000,"message":"gone"}})");
    }
}

// What the JSON reader makes of a whole line: its kind, method and id.
LineKind whole_reading(std::string_view line) {
    // With the last argument false a malformed line gives a discarded value instead of an
    // exception.
    const Json parsed = Json::parse(line, nullptr, false);
    LineKind out;
    // An untouched LineKind is the reading of such a line: kind Other, no method, a null id.
    if (parsed.is_discarded() || !parsed.is_object()) return out;
    if (parsed.contains("method") && parsed["method"].is_string())
        out.method = parsed["method"].get<std::string>();
    if (parsed.contains("id")) out.id = parsed["id"];
    // Only the presence of the key counts here. The parser keeps the last of two equal keys, so a
    // line with "method":"a" and then "method":2 is a request with an empty method.
    if (parsed.contains("method"))
        out.kind = parsed.contains("id") ? LineKind::Kind::Request : LineKind::Kind::Notification;
    else if (parsed.contains("id"))
        out.kind = LineKind::Kind::Response;
    return out;
}

// Lines are judged, and the program's answers matched to their requests, without reading every
// value of the line; each line gets the answer the whole reading gives, whatever it holds.
TEST(ClassifyLine, ResponseIdAgreesWithTheWholeReading) {
    // Many of these lines break only after a usable id and method, as in "params":tru; they must
    // still be Other, which a scan that stops early would miss. Others spell a key with escapes,
    // repeat it, or hold an id only inside a nested value, where it does not count.
    std::vector<std::string> lines = {
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"run_select","arguments":{"sql":"SELECT '}'"}}})",
        R"({"id":1,"method":"x","params":tru})",
        R"({"id":1,"method":"x","params":[1,]})",
        R"({"id":1,"method":"x","params":{"a":1e400}})",
        R"({"id":1,"method":"x","params":"\ud800"})",
        R"({"id":1,"method":"x",})",
        R"({"id":1,"method":"x"}})",
        R"({"id" 1,"method":"x"})",
        R"({"method":"a","method":"b","id":1})",
        R"({"method":"a","method":2,"id":{"k":[1,"]"]}})",
        R"({"\u006dethod":"x","\u0069d":2})",
        R"({"id":1,"method":"x\u0000y"})",
        R"( {"method":"notifications/initialized"} )",
        R"({"method":null})",
        R"("method")",
        "12",
        R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"rows\":[[1,\"}\"]]}"}]}})",
        R"({"result":"\\\"","id":"a b"})",
        R"( { "id" : -3 , "result" : [ {"id":9}, "]" ] } )",
        R"({"id":1,"id":2,"result":{}})",
        R"({"\u0069\u0064":5,"error":{}})",
        R"({"id":[1,{"x":"]"}],"result":null})",
        R"({"id":1.0,"result":{}})",
        R"({"id":null,"error":{"code":-32700}})",
        R"({"result":{"id":4}})",
        R"({"id":1,"method":"ping"})",
        R"({"id":1,"result":{},"\u006dethod":"x"})",
        R"({"method":"notifications/progress","params":{"id":1}})",
        R"([{"id":1,"result":{}}])",
        R"({})",
        R"({"id":1,"result":{})",
        R"({"id":1,"result":"}"} x)",
        R"({"id":01,"result":{}})",
        R"({"id":1 2,"result":{}})",
        "",
    };
    // Escapes and quotes at every place within the eight bytes the scan looks at at once, a run
    // of backslashes ending in a quote that is or is not escaped.
    for (std::size_t before = 0; before < 17; ++before)
        for (const std::string_view escape : {R"(\")", R"(\\)", R"(\\\")", R"(\\")"})
            lines.push_back(R"({"result":")" + std::string(before, 'a') + std::string(escape) +
                            R"(b","id":)" + std::to_string(before) + "}");
    // Of the generated lines, those with two backslashes and a quote end the string early: the b
    // that follows makes the line malformed, so it has to be Other although an id comes after it.
    for (const auto& line : lines) {
        const LineKind kind = whole_reading(line);
        const LineKind judged = classify_line(line);
        EXPECT_EQ(judged.kind, kind.kind) << line;
        EXPECT_EQ(judged.method, kind.method) << line;
        // This holds for Other lines too: an id read before the line turned out malformed must not
        // be left in the result.
        EXPECT_TRUE(same_id(judged.id, kind.id)) << line;
        const auto id = response_id(line);
        // A request has an id as well, but response_id must give nothing for it, or it would be
        // matched to a waiting request as its answer.
        EXPECT_EQ(id.has_value(), kind.kind == LineKind::Kind::Response) << line;
        if (id) {
            EXPECT_TRUE(same_id(*id, kind.id)) << line;
        }
    }
}

}  // namespace
}  // namespace velmo::mcp::bridge
