/*
 * Feeds JSON-RPC messages to an McpHandler and compares its answers, log lines and channel events
 * with expected ones. Most tests go through handle_line, which hands back the answer as text or
 * nothing; the tests of answers that come later use handle_message_later with a callback. Stub
 * tool bodies stand in for the database, so what is checked is the handling around them:
 * negotiation, argument checks, error shapes, busy marks and logging. Where a handler serves
 * several calls, its negotiated revision, client label and queued events carry over, so the order
 * of those calls matters.
 */
#include "mcp/server/router.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp/server/identity.h"
#include "session_state/log_capture.h"

namespace velmo::mcp::server {
namespace {

// A message that gets no answer comes back as JSON null. Several tests drop the result and call
// this only for its effect on the handler, the channel or the log.
Json ask(McpHandler& handler, std::string_view line) {
    auto answer = handler.handle_line(line);
    return answer ? Json::parse(*answer) : Json(nullptr);
}

// Built as Json, not pasted text, so quotes and control characters in the name are escaped. The id
// is fixed at 1, which the negotiation test expects back.
std::string initialize_line(std::string_view revision, std::string_view name) {
    Json request{{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "initialize"},
                 {"params",
                  {{"protocolVersion", revision},
                   {"capabilities", Json::object()},
                   {"clientInfo", {{"name", name}, {"version", "1"}}}}}};
    return request.dump();
}

TEST(McpRouter, InitializeNegotiatesAKnownHandshakeRevision) {
    struct Case {
        std::string_view asked;
        std::string_view answered;
    };
    // The first four revisions are echoed. Anything else, newer or older, gets 2025-11-25, the
    // latest the handshake knows, not the nearest one. 2026-07-28 falls back here although a
    // single request may name it in its _meta, as the tests below do.
    const Case cases[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"},
    };
    for (const auto& c : cases) {
        McpHandler handler(1, std::nullopt, {});
        const Json answer = ask(handler, initialize_line(c.asked, "client"));
        EXPECT_EQ(answer["result"]["protocolVersion"], c.answered) << c.asked;
        // Only tools are announced, even though prompts/list and resources/list are answered with
        // empty lists.
        EXPECT_EQ(compact_json(answer["result"]["capabilities"]), R"({"tools":{}})");
        EXPECT_EQ(compact_json(answer["result"]["serverInfo"]),
                  R"({"name":"Velmo","version":"0.8.2"})");
        // Only the length is pinned: an edit of the instructions that changes their byte count has
        // to change this number too.
        EXPECT_EQ(answer["result"]["instructions"].get<std::string>().size(), 289U);
        EXPECT_EQ(answer["id"], 1);
    }
}

TEST(McpRouter, ClientLabelIsCleanedAndAnnouncedOnce) {
    struct Case {
        std::string_view name;
        std::string_view label;
    };
    // Control characters are dropped, not turned into blanks, so the tab and newline in the third
    // name join its parts. Blanks at the ends go and those inside stay. A name with nothing left
    // becomes "AI". In the last name the bytes C2 85 are one control character, U+0085, and go
    // together while the two-byte é stays: the cleaning works on characters, not bytes.
    const Case cases[] = {
        {"   ", "AI"},
        {"\x01\x02\x7f", "AI"},
        {"Claude\tDesk\ntop", "ClaudeDesktop"},
        {"  two  words ", "two  words"},
        // cut to 64 characters first, then trimmed: the blank at position 64 goes too
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbbb",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"é\xC2\x85x", "éx"},
    };
    for (const auto& c : cases) EXPECT_EQ(derive_client_label(c.name), c.label) << c.name;

    auto [sender, receiver] = lib::make_channel<McpEvent>();
    // Client number 7, unlike the 1 used elsewhere, shows that the event carries the handler's own
    // number.
    McpHandler handler(7, sender, {});
    EXPECT_EQ(handler.client().label(), "AI");
    ask(handler, initialize_line("2025-06-18", "first"));
    // A repeated initialize replaces the label but sends no second event, so the channel still
    // tells of "first" while the handler says "second".
    ask(handler, initialize_line("2025-06-18", "second"));
    EXPECT_EQ(handler.client().label(), "second");
    auto event = receiver.try_receive();
    ASSERT_TRUE(event);
    // Points into event, which has to outlive it.
    const auto* connected = std::get_if<ClientConnected>(&*event);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->label, "first");
    EXPECT_EQ(connected->client_number, 7U);
    EXPECT_FALSE(receiver.try_receive());
}

TEST(McpRouter, MethodsAndIdsAnswerAsTheProtocolWants) {
    struct Case {
        std::string_view request;
        std::string_view answer;  // compact, "" for no answer
    };
    // The ids come back with their type kept, string or negative number; where none can be read,
    // or it is a fraction, the answer has a null id. Notifications and stray results get no
    // answer. Method and tool names are case-sensitive. An unknown tool is a protocol error,
    // -32602, but bad arguments to a known tool are a normal result with isError true, and a call
    // without arguments counts as one with an empty object. The revision in _meta is checked
    // before the method: ping works without it, and is unknown under 2026-07-28.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
         R"({"jsonrpc":"2.0","id":"a","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-4,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":-4,"result":{}})"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})", ""},
        {R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})",
         R"({"jsonrpc":"2.0","id":2,"result":{"prompts":[]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":2,"result":{"resources":[]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/templates/list"})",
         R"({"jsonrpc":"2.0","id":2,"result":{"resourceTemplates":[]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{}})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"resources/read"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"Tools/List"})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Tools/List"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"RUN_SELECT"}})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"tool not found"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_select"}})",
         R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field `connection_id`"}],"isError":true}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_change_status","arguments":{}}})",
         R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field `proposal_id`"}],"isError":true}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2020-01-01"}}})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"requested":"2020-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]}}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"ping"}})"},
        {R"(not json)",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
        // A number past any double fails the parse too, never the program.
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"n":1e9999}})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
        {R"([1,2])",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", ""},
    };
    for (const auto& c : cases) {
        // No bodies are set, so the run_select and get_change_status cases also show that
        // arguments are checked before a body is needed.
        McpHandler handler(1, std::nullopt, {});
        const auto answer = handler.handle_line(c.request);
        EXPECT_EQ(answer.value_or(""), c.answer) << c.request;
    }
}

TEST(McpRouter, ToolCallsReachTheirBodies) {
    ToolBodies bodies;
    // This tool takes no parameters, so the stray argument x in the call below is ignored.
    bodies.list_connections = [](const CancelSignal&) { return ToolOutcome(Json::array()); };
    std::string seen_sql;
    // run_select gets a reply to call instead of returning its outcome. Here it calls it before
    // returning, and handle_line gives that outcome as its answer.
    bodies.run_select = [&](tools::RunSelectParams p, const CancelSignal&, ToolReply reply) {
        seen_sql = p.sql;
        reply(std::unexpected(tool_error("NOT_READ_ONLY", "only reads.")));
    };
    McpHandler handler(1, std::nullopt, std::move(bodies));
    EXPECT_EQ(
        handler.handle_line(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_connections","arguments":{"x":[1]}}})"),
        R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"[]"}],"isError":false}})");
    EXPECT_EQ(
        handler.handle_line(
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"c","sql":"DELETE"}}})"),
        R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"NOT_READ_ONLY: only reads."}],"isError":true}})");
    // The DELETE got as far as the body: the handler passes SQL on unchanged, and refusing a write
    // is the body's work.
    EXPECT_EQ(seen_sql, "DELETE");
}

// Each call leaves a start line naming the client; a failure adds one line with its code only.
TEST(McpRouter, ToolCallsWriteTheirStartAndFailureLines) {
    ToolBodies bodies;
    bodies.list_tables = [](tools::ListTablesParams, const CancelSignal&) {
        return ToolOutcome(std::unexpected(tool_error("DB_ERROR", "secret detail")));
    };
    McpHandler handler(3, std::nullopt, std::move(bodies));
    const testing::LogCapture before_initialize;
    // No body is set for list_connections, yet the start line must be there, with "AI" as the
    // label before any initialize.
    ask(handler,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_connections"}})");
    EXPECT_NE(before_initialize.lines().find("INFO MCP tool list_connections from AI\n"),
              std::string::npos)
        << before_initialize.lines();

    ask(handler, initialize_line("2025-06-18", "Desk"));
    const testing::LogCapture failing;
    ask(handler,
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_tables","arguments":{"connection_id":"c"}}})");
    const auto lines = failing.lines();
    const auto start = lines.find("INFO MCP tool list_tables from Desk\n");
    // The newline right after the code is part of the search, so a message appended to the line
    // would fail the test.
    const auto failed = lines.find("WARN MCP tool list_tables failed: DB_ERROR\n");
    ASSERT_NE(start, std::string::npos) << lines;
    ASSERT_NE(failed, std::string::npos) << lines;
    EXPECT_LT(start, failed);
    // Nothing else names the tool.
    std::size_t mentions = 0;
    // Moves on one character after each hit. The start and failure lines name the tool once each,
    // so a count of 2 rules out a third mention.
    for (auto at = lines.find("list_tables"); at != std::string::npos;
         at = lines.find("list_tables", at + 1))
        ++mentions;
    EXPECT_EQ(mentions, 2U) << lines;
    EXPECT_EQ(lines.find("secret detail"), std::string::npos);
}

// Only a tool that works on a connection, and only once its arguments were read, marks it busy;
// a read answered later ends its mark before the answer goes.
TEST(McpRouter, BusyMarksCoverTheToolsThatRunOnAConnection) {
    using Marks = std::vector<std::pair<std::string, bool>>;
    ToolBodies bodies;
    bodies.list_connections = [](const CancelSignal&) { return ToolOutcome(Json::array()); };
    bodies.list_tables = [](tools::ListTablesParams, const CancelSignal&) {
        return ToolOutcome(std::unexpected(tool_error("DB_ERROR", "gone")));
    };
    bodies.get_change_status = [](tools::GetChangeStatusParams, const CancelSignal&) {
        return ToolOutcome(Json::object());
    };
    // Keeps the reply of a read, so that the read stays open until the test calls it.
    ToolReply held;
    bodies.run_select = [&](tools::RunSelectParams, const CancelSignal&, ToolReply reply) {
        held = std::move(reply);
    };
    auto [sender, receiver] = lib::make_channel<McpEvent>();
    McpHandler handler(1, sender, std::move(bodies));
    // Empties the channel and returns the marks in the order sent, true for a start and false for
    // an end. Other events are dropped, and each call sees only what came since the last.
    const auto marks = [&receiver = receiver] {
        Marks seen;
        while (auto event = receiver.try_receive())
            if (const auto* a = std::get_if<Activity>(&*event))
                seen.emplace_back(a->connection_id, a->started);
        return seen;
    };
    const auto call = [](std::string_view name, std::string_view arguments) {
        // Doubled braces are fmt's escape for a single one. The arguments go in unquoted because
        // they are already JSON text.
        return fmt::format(
            R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
            name, arguments);
    };
    struct Case {
        std::string_view tool;
        std::string_view arguments;
        Marks marks;
    };
    // A failing list_tables still ends its mark. The number given as database, the missing sql and
    // the misspelt tool name all fail before a mark is set, and the first two tools set none even
    // when handed a connection_id.
    const Case cases[] = {
        {"list_connections", R"({"connection_id":"a"})", {}},
        {"get_change_status", R"({"proposal_id":1,"connection_id":"a"})", {}},
        {"list_tables", R"({"connection_id":"a"})", {{"a", true}, {"a", false}}},
        {"list_tables", R"({"connection_id":"a","database":7})", {}},
        {"run_select", R"({"connection_id":"a"})", {}},
        {"List_Tables", R"({"connection_id":"a"})", {}},
    };
    for (const auto& c : cases) {
        ask(handler, call(c.tool, c.arguments));
        EXPECT_EQ(marks(), c.marks) << c.tool << " " << c.arguments;
    }

    Marks at_answer;
    // The callback drains the channel at the moment of the answer, so an end mark sent after the
    // answer would be missing from at_answer.
    handler.handle_message_later(
        Json::parse(call("run_select", R"({"connection_id":"b","sql":"SELECT 1"})")), {},
        [&](std::optional<Json>) { at_answer = marks(); });
    ASSERT_TRUE(held);
    // Also takes the start mark out of the channel, which leaves only the end mark for the
    // callback to find.
    EXPECT_EQ(marks(), (Marks{{"b", true}}));
    held(ToolOutcome(Json::object()));
    EXPECT_EQ(at_answer, (Marks{{"b", false}}));
}

// The thread that read a call is not held while a read runs: the answer comes from the thread
// that ended the read, once; what fails its check is answered at once.
TEST(McpRouter, AReadAnswersFromTheThreadThatEndsIt) {
    ToolBodies bodies;
    // A promise can be set only once, so a second run of the body would throw.
    std::promise<ToolReply> handed;
    bodies.run_select = [&](tools::RunSelectParams, const CancelSignal&, ToolReply reply) {
        handed.set_value(std::move(reply));
    };
    McpHandler handler(1, std::nullopt, std::move(bodies));
    std::mutex mutex;
    std::vector<std::string> answers;
    // Takes the lock because the answers arrive on different threads.
    const auto collect = [&](std::optional<Json> answer) {
        std::lock_guard lock(mutex);
        answers.push_back(answer ? compact_json(*answer) : "none");
    };
    // Has to return with the read still open: the reply is called only further down, on another
    // thread, so a handler that waited for it would hang here.
    handler.handle_message_later(
        Json::parse(
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"c","sql":"SELECT 1"}}})"),
        nullptr, collect);
    handler.handle_message_later(
        Json::parse(
            R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"run_select"}})"),
        nullptr, collect);
    {
        // The lock ends with this block. Held any longer, it would block collect on the other
        // thread while this one waits in join.
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(
            answers[0],
            R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field `connection_id`"}],"isError":true}})");
    }
    auto reply = handed.get_future().get();
    std::thread([&] { reply(ToolOutcome(Json{{"rows", 1}})); }).join();
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 2U);
    // A tool's result travels as JSON text inside a string, hence the escaped quotes. Call 7 is
    // answered after call 8, each under its own id.
    EXPECT_EQ(
        answers[1],
        R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"rows\":1}"}],"isError":false}})");
}

TEST(McpRouter, ToolsListFollowsTheNegotiatedRevision) {
    McpHandler handler(1, std::nullopt, {});
    ask(handler, initialize_line("2025-06-18", "c"));
    const Json list = ask(handler, R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
    // Under 2025-06-18 the result holds tools and nothing else, so resultType must not appear.
    EXPECT_EQ(list["result"].size(), 1U);
    // All ten tools are listed although the handler was given no bodies.
    EXPECT_EQ(list["result"]["tools"].size(), 10U);
    // The _meta of one request outweighs the revision agreed at initialize, on the same handler.
    const Json newer = ask(
        handler,
        R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})");
    EXPECT_EQ(newer["result"]["resultType"], "complete");
}

}  // namespace
}  // namespace velmo::mcp::server
