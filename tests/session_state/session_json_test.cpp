/*
 * Pins down the JSON form of a saved session in both directions. Writing goes through
 * serialize_session and to_pretty_json, joined in written(), and is compared as exact text or tab
 * by tab. Reading goes through parse_session, which yields either a whole SessionState or an error
 * text. One test sends a session through both and expects an equal one back; the last two are
 * tables of input the reader must accept, including older and array forms, and input it must
 * refuse.
 */
#include "session_state/session_json.h"

#include <gtest/gtest.h>

#include "storage/json_text.h"

namespace velmo::session_state {
namespace {

// Uses EXPECT because an ASSERT cannot return from a function that has a result. A failed
// conversion is recorded here, and the caller's own comparison still runs.
std::string written(const SessionState& session) {
    auto text = storage::to_pretty_json(serialize_session(session));
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(SessionJson, WritesKeysInOrderWithTheirOmissions) {
    WorkspaceSession bare{.connection_id = "c1"};
    // Sets every member. The two tabs differ in their flags and catalog: `pinned` and `structure`
    // are written even when false, unlike the workspace's `window_active`, while a tab's `catalog`
    // appears only when it has a value, and then last.
    WorkspaceSession full{.connection_id = "c2",
                          .window = 3,
                          .window_active = true,
                          .database = "sales",
                          .catalog = "main",
                          .tabs = {tab::Table{"sales", "orders", true, false, std::nullopt},
                                   tab::Table{"sales", "items", false, true, "cat"}},
                          .active = 1};
    struct Case {
        const char* name;
        SessionState session;
        std::string_view json;
    };
    // The comparison is of whole texts, so key order, the two-space indent and the absence of a
    // final newline are all part of what is fixed here.
    const Case cases[] = {
        {"empty", {}, "{\n  \"workspaces\": []\n}"},
        {"bare workspace: absent database and active as null, false and absent members left out",
         {{bare}},
         R"({
  "workspaces": [
    {
      "connection_id": "c1",
      "database": null,
      "tabs": [],
      "active": null
    }
  ]
})"},
        {"every member",
         {{full}},
         R"({
  "workspaces": [
    {
      "connection_id": "c2",
      "window": 3,
      "window_active": true,
      "database": "sales",
      "catalog": "main",
      "tabs": [
        {
          "kind": "table",
          "database": "sales",
          "table": "orders",
          "pinned": true,
          "structure": false
        },
        {
          "kind": "table",
          "database": "sales",
          "table": "items",
          "pinned": false,
          "structure": true,
          "catalog": "cat"
        }
      ],
      "active": 1
    }
  ]
})"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.session), c.json) << c.name;
}

// Table tabs are not in this list; the test above covers how they are written.
TEST(SessionJson, WritesEveryTabKind) {
    WorkspaceSession w{.connection_id = "c"};
    // A query's first pane is its own `sql`, and the vector holds only the further ones: "a" plus
    // "b" and "c" make three panes. With no further panes the `panes` key is left out, but a pane
    // without a database still writes null.
    w.tabs = {
        tab::Query{"One pane", std::nullopt, "select 1", {}},
        tab::Query{"Three panes", "db", "a", {{std::nullopt, "b"}, {"x", "c"}}},
        tab::Processes{"p"},
        tab::Users{"u"},
        tab::Er{"shop", "public"},
        tab::RedisKey{"", false},
        tab::RedisConsole{"Console", "PING"},
        tab::RedisServer{"slowlog"},
        tab::RedisAcl{},
        tab::RedisPubSub{"Pub/Sub", "news"},
    };
    const auto text = written({{w}});
    // `auto` makes a copy, as the parsed document is a temporary that ends with this statement.
    // The expected texts have `kind` first, so the comparison also needs parsing to keep the
    // written key order.
    const auto tabs = storage::parse_json(text).value()["workspaces"][0]["tabs"];
    const char* expected[] = {
        R"({"kind":"query","title":"One pane","database":null,"sql":"select 1"})",
        R"({"kind":"query","title":"Three panes","database":"db","sql":"a","panes":[{"database":null,"sql":"b"},{"database":"x","sql":"c"}]})",
        R"({"kind":"processes","database":"p"})",
        R"({"kind":"users","database":"u"})",
        R"({"kind":"er","database":"shop","schema":"public"})",
        R"({"kind":"redis_key","key_hex":"","pinned":false})",
        R"({"kind":"redis_console","title":"Console","text":"PING"})",
        R"({"kind":"redis_server","page":"slowlog"})",
        R"({"kind":"redis_acl"})",
        R"({"kind":"redis_pub_sub","title":"Pub/Sub","input":"news"})",
    };
    // Must stop the test on a mismatch, because the loop uses one index for both lists and would
    // run past the end of `expected`.
    ASSERT_EQ(tabs.size(), std::size(expected));
    for (std::size_t i = 0; i < tabs.size(); ++i) EXPECT_EQ(tabs[i].dump(), expected[i]) << i;
}

TEST(SessionJson, WrittenSessionReadsBackEqual) {
    // Window 0 and active 0 are present values, and must not come back as absent ones.
    WorkspaceSession w{
        .connection_id = "c", .window = 0, .window_active = true, .database = "d", .active = 0};
    w.tabs = {tab::Query{"q", "d", "select '\xE4\xBD\xA0'", {{"e", "x"}}}, tab::Er{"shop", "sales"},
              tab::RedisKey{"00ff", true}, tab::Table{"shop", "orders", true, true, "public"}};
    // The second workspace has only its id, so its unset members must also survive the trip as
    // unset.
    const SessionState session{{w, WorkspaceSession{.connection_id = "other"}}};
    auto back = parse_session(written(session));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, session);
}

TEST(SessionJson, ReadsTheAcceptedForms) {
    struct Case {
        const char* name;
        std::string_view json;
        WorkspaceSession expected;
    };
    // In the array forms a workspace's positions are connection_id, window, window_active,
    // database, catalog, tabs and active; a tab starts with its kind, and positions missing at the
    // end of ["redis_key","ab"] take defaults. An older ER tab with only a database has that value
    // moved to its schema, and an older table's `schema` becomes its catalog unless `catalog` is
    // there too. 18446744073709551615 is 2^64 - 1, which a double would round; it is accepted
    // though the workspace has no tabs, so reading does not check the index against them.
    const Case cases[] = {
        {"only connection_id", R"({"workspaces":[{"connection_id":"c"}]})", {.connection_id = "c"}},
        {"unknown members skipped, nulls as absent",
         R"({"zzz":1,"workspaces":[{"connection_id":"c","database":null,"active":null,"catalog":null,"extra":[1]}]})",
         {.connection_id = "c"}},
        {"kind as the last member",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"database":"d","schema":"s","kind":"er"}]}]})",
         {.connection_id = "c", .tabs = {tab::Er{"d", "s"}}}},
        {"ER tab of an earlier version, its schema written as database",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"er","database":"public"}]}]})",
         {.connection_id = "c", .tabs = {tab::Er{"", "public"}}}},
        {"query with kind and title only",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"query","title":"Q"}]}]})",
         {.connection_id = "c", .tabs = {tab::Query{"Q", std::nullopt, "", {}}}}},
        {"table with null catalog and no flags",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"table","database":"d","table":"t","catalog":null}]}]})",
         {.connection_id = "c", .tabs = {tab::Table{"d", "t", false, false, std::nullopt}}}},
        {"table with its catalog",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"table","database":"shop","table":"t","catalog":"public"}]}]})",
         {.connection_id = "c", .tabs = {tab::Table{"shop", "t", false, false, "public"}}}},
        {"table saved by the version that wrote its catalog as schema",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"table","database":"shop","table":"t","schema":"dbo"}]}]})",
         {.connection_id = "c", .tabs = {tab::Table{"shop", "t", false, false, "dbo"}}}},
        {"table with both names: catalog wins",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"table","database":"shop","table":"t","schema":"old","catalog":"new"}]}]})",
         {.connection_id = "c", .tabs = {tab::Table{"shop", "t", false, false, "new"}}}},
        {"server tab with only its kind",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"redis_server"}]}]})",
         {.connection_id = "c", .tabs = {tab::RedisServer{""}}}},
        {"ACL tab with further members",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"redis_acl","title":"x","page":3}]}]})",
         {.connection_id = "c", .tabs = {tab::RedisAcl{}}}},
        {"array forms",
         R"({"workspaces":[["c",2,true,"db",null,[["redis_key","ab"],["query","T",null,"s",[[null,"p"]]]],1]]})",
         {.connection_id = "c",
          .window = 2,
          .window_active = true,
          .database = "db",
          .tabs = {tab::RedisKey{"ab", false},
                   tab::Query{"T", std::nullopt, "s", {{std::nullopt, "p"}}}},
          .active = 1}},
        {"table array form of five positions",
         R"({"workspaces":[{"connection_id":"c","tabs":[["table","shop","t",true,false,"dbo"]]}]})",
         {.connection_id = "c", .tabs = {tab::Table{"shop", "t", true, false, "dbo"}}}},
        {"64-bit active index kept exact",
         R"({"workspaces":[{"connection_id":"c","active":18446744073709551615}]})",
         {.connection_id = "c", .active = 18446744073709551615ull}},
    };
    for (const auto& c : cases) {
        auto session = parse_session(c.json);
        ASSERT_TRUE(session.has_value()) << c.name << ": " << session.error();
        // Guards the access to the first workspace below.
        ASSERT_EQ(session->workspaces.size(), 1u) << c.name;
        EXPECT_EQ(session->workspaces[0], c.expected) << c.name;
    }
    // A root without `workspaces` reads as a session with none, although the writer puts the key
    // in even then.
    auto empty = parse_session("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->workspaces.empty());
}

TEST(SessionJson, RefusesTheWholeFileOnAnyFault) {
    struct Case {
        const char* name;
        std::string_view json;
        std::string_view error_part;
    };
    // One fault refuses everything: in the first case workspace "a" is fine, yet no session comes
    // back. Lengths in the array messages leave out the kind, so ["table","shop"] has length 1 and
    // the seven-element table array has length 6. Window 4294967296 is 2^32, one above the largest
    // unsigned 32-bit value. Null is refused for connection_id, though it counts as absent for
    // members such as database.
    const Case cases[] = {
        {"unknown kind lists the ten tags in order",
         R"({"workspaces":[{"connection_id":"a"},{"connection_id":"c","tabs":[{"kind":"chart"}]}]})",
         "unknown variant `chart`, expected one of `table`, `query`, `processes`, `users`, `er`, "
         "`redis_key`, "
         "`redis_console`, `redis_server`, `redis_acl`, `redis_pub_sub`"},
        {"query tab without title",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"query"}]}]})",
         "missing field `title`"},
        {"missing kind", R"({"workspaces":[{"connection_id":"c","tabs":[{"database":"d"}]}]})",
         "missing field `kind`"},
        {"repeated kind",
         R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":"er","kind":"er","database":"d"}]}]})",
         "duplicate field `kind`"},
        {"repeated member", R"({"workspaces":[{"connection_id":"c","connection_id":"d"}]})",
         "duplicate field"},
        {"missing connection_id", R"({"workspaces":[{"database":"d"}]})",
         "missing field `connection_id`"},
        {"tab that is not an object", R"({"workspaces":[{"connection_id":"c","tabs":[5]}]})",
         "internally tagged enum TabSession"},
        {"kind that is not text", R"({"workspaces":[{"connection_id":"c","tabs":[{"kind":1}]}]})",
         "variant identifier"},
        {"null for a text member", R"({"workspaces":[{"connection_id":null}]})",
         "invalid type: null"},
        {"negative window", R"({"workspaces":[{"connection_id":"c","window":-1}]})", ""},
        {"window beyond 32 bits", R"({"workspaces":[{"connection_id":"c","window":4294967296}]})",
         ""},
        {"workspace array too short", R"({"workspaces":[[]]})",
         "struct WorkspaceSession with 7 elements"},
        {"table array form too short names its five positions",
         R"({"workspaces":[{"connection_id":"c","tabs":[["table","shop"]]}]})",
         "invalid length 1, expected struct variant TabSession::Table with 5 elements"},
        {"table array form with a sixth position",
         R"({"workspaces":[{"connection_id":"c","tabs":[["table","shop","t",false,false,"a","b"]]}]})",
         "invalid length 6, expected fewer elements in array"},
        {"trailing text", R"({"workspaces":[]} x)", ""},
        {"invalid JSON", R"({"workspaces":[)", ""},
        {"root not an object", "[1]", ""},
    };
    for (const auto& c : cases) {
        auto session = parse_session(c.json);
        // Has to be an ASSERT, since error() may be called only when there is no value.
        ASSERT_FALSE(session.has_value()) << c.name;
        // Looks for a part of the message, so the text around it, such as a position, is free to
        // change.
        EXPECT_NE(session.error().find(c.error_part), std::string::npos)
            << c.name << ": " << session.error();
    }
}

}  // namespace
}  // namespace velmo::session_state
