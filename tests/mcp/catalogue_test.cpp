/*
 * Checks the tool list handed to an MCP client and the text a client sees when a tool fails. The
 * list tests read the same catalogue three ways, as the finished result, as tool records and by
 * name, and compare it as compact JSON, so the order of members counts as much as their values.
 * The error tests feed in texts longer than the limits and check where they are cut and what must
 * survive the cut. No server or running program is needed, as errors and results are built by
 * hand.
 */
#include "mcp/tools/catalogue.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/driver/db_error.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::tools {
namespace {

TEST(ToolCatalogue, ListIsSortedByNameWithExactMembers) {
    const Json result = list_tools_result(std::nullopt);
    // Without a protocol version the result holds "tools" and nothing else.
    ASSERT_EQ(result.size(), 1U);
    std::vector<std::string> names;
    for (const auto& tool : result["tools"]) {
        std::vector<std::string> keys;
        // The keys come in stored order. "name" stands before "description", so this passes only
        // while Json keeps the order of insertion and does not sort its keys.
        for (const auto& [key, value] : tool.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"}));
        names.push_back(tool["name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"describe_table", "explain", "get_change_status",
                                               "list_connections", "list_tables", "propose_change",
                                               "run_command", "run_select", "sample_rows",
                                               "search_objects"}));

    const Json newer = list_tools_result(std::string("2026-07-28"));
    // 57 is the length of the expected text up to and including its last comma, so the number has
    // to change with the text. The newer version puts these three members ahead of the rest.
    EXPECT_EQ(compact_json(newer).substr(0, 57),
              R"({"resultType":"complete","ttlMs":0,"cacheScope":"public",)");
}

TEST(ToolCatalogue, SchemasFollowTheRecords) {
    const auto tools = tool_list();
    ASSERT_EQ(tools.size(), 10U);
    // A tool without parameters gets this bare schema, with no required, title or $schema. That is
    // why the loop below skips tools whose params are unset.
    EXPECT_EQ(compact_json(*tools[0].input_schema), R"({"type":"object","properties":{}})");
    const auto status = find_tool("get_change_status");
    ASSERT_TRUE(status);
    // The two properties show both forms: proposal_id is a plain integer and is listed under
    // required, while the optional wait_seconds also accepts null and is left out of that list.
    EXPECT_EQ(
        compact_json(*status->input_schema),
        R"({"type":"object","properties":{"proposal_id":{"type":"integer","format":"uint64","minimum":0,)"
        R"("description":"The proposal_id returned by propose_change or run_command."},)"
        R"("wait_seconds":{"type":["integer","null"],"format":"uint64","minimum":0,)"
        R"("description":"Seconds to wait for a final status, at most 60. Default 30."}},)"
        R"("required":["proposal_id"],"title":"GetChangeStatusParams",)"
        R"("$schema":"https://json-schema.org/draft/2020-12/schema"})");
    const auto change = find_tool("propose_change");
    ASSERT_TRUE(change);
    EXPECT_EQ(
        compact_json((*change->input_schema)["properties"]["statements"]),
        R"({"type":"array","items":{"type":"string"},"description":"One write statement per entry, run in the order given."})");
    EXPECT_EQ((*change->input_schema)["required"],
              Json::parse(R"(["connection_id","statements","reason"])"));
    for (const auto& tool : tools) {
        if (!tool.params) continue;
        std::vector<std::string> keys;
        for (const auto& [key, value] : tool.input_schema->items()) keys.push_back(key);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"type", "properties", "required", "title", "$schema"}))
            << tool.name;
    }
    // Names are matched by exact case.
    EXPECT_FALSE(find_tool("Run_Select"));
}

TEST(ToolCatalogue, SchemasAreSharedWithinAThreadAndEqualAcross) {
    const auto a = find_tool("run_select")->input_schema;
    const auto b = find_tool("run_select")->input_schema;
    // The same address, not just equal content: a second lookup in one thread does not build the
    // schema again.
    EXPECT_EQ(a.get(), b.get());
    std::shared_ptr<const Json> other;
    // The join finishes before the next line reads other, and the shared pointer keeps the schema
    // alive after the thread that looked it up has ended.
    std::thread([&] { other = find_tool("run_select")->input_schema; }).join();
    // Both pointers are still held here, so the addresses cannot be equal through reuse of freed
    // memory.
    EXPECT_NE(other.get(), a.get());
    EXPECT_EQ(*other, *a);
}

TEST(ToolErrors, TextsAreCutOnCharacterBoundaries) {
    std::string three_byte;
    for (int i = 0; i < 500; ++i) three_byte += "\xE6\xA3\x80";
    // The text is 1500 bytes long and the limit 1000. Byte 1000 falls inside the 334th character,
    // so the cut moves back to 333 whole characters, 999 bytes.
    EXPECT_EQ(internal_error_text(three_byte).message.size(), 999U);
    const std::string exact(1000, 'x');
    // A text of exactly the limit is not cut.
    EXPECT_EQ(internal_error_text(exact).message, exact);
    EXPECT_EQ(truncate_utf8("ab", 5), "ab");

    // With an empty message the code, the colon and the space still stand.
    const Json failed = tool_call_result("t", std::unexpected(tool_error("BUSY", "")));
    EXPECT_EQ(compact_json(failed),
              R"({"content":[{"type":"text","text":"BUSY: "}],"isError":true})");
    const Json text = tool_call_result("t", Json("é\"x"));
    // A string result is sent as JSON text, with its own quotes and escapes, while the é stays as
    // it is.
    EXPECT_EQ(string_value(text["content"][0]["text"]), "\"é\\\"x\"");
    EXPECT_EQ(text["isError"], false);
}

// A server's long error is cut; the note after it, the program's own word on what became of the
// connection, is kept whole, wherever the error is wrapped.
TEST(ToolErrors, ALongServerErrorIsCutAndItsNoteKeptWhole) {
    using db::driver::DbError;
    const std::string note =
        "The Stop's cancel request had not reached the server within 1s, so the session's "
        "connection was closed; the next statement opens a new one";
    const std::string long_text(5000, 'e');
    // The error is taken by value, so the note goes onto a copy that can be wrapped in another
    // error afterwards.
    const auto noted = [&](DbError error) {
        error.note = note;
        return error;
    };
    struct Case {
        const char* name;
        DbError error;
        std::string starts;
    };
    // The last two wrap a noted error in another one, so the note has to be found through the
    // wrapper. The change index counts from 0 and the text from 1: index 2 reads "Change 3".
    const Case cases[] = {
        {"query", noted(DbError::query(long_text)), "Query failed: eee"},
        {"cancelled", noted(DbError::cancelled()), "Query cancelled"},
        {"change", DbError::change(2, noted(DbError::query(long_text))),
         "Change 3 failed: Query failed: eee"},
        {"rows", DbError::write_rows(noted(DbError::other(long_text)), 1, 9),
         "Failed to write rows 1\u20139: eee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = db_error(c.error).message;
        EXPECT_TRUE(message.starts_with(c.starts)) << message.substr(0, 80);
        EXPECT_TRUE(message.ends_with(". " + note)) << message.substr(message.size() - 200);
        // The limit applies to the error's text alone; the 2 is for the ". " that joins the note
        // to it.
        EXPECT_LE(message.size(), kForeignErrorBytes + 2 + note.size());
        EXPECT_EQ(c.error.display().ends_with(". " + note), true);
    }
    // An error without a note is cut as before.
    EXPECT_EQ(db_error(DbError::query(long_text)).message.size(), kForeignErrorBytes);
}

}  // namespace
}  // namespace velmo::mcp::tools
