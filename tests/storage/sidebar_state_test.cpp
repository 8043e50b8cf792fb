/*
 * Checks the sidebar state file through its reader and writer, both of which take the path of the
 * connection file and use sidebar_state.json in the same folder. Reading is forgiving: a missing
 * or unreadable file gives the empty state, silently. Writing produces an exact text that reads
 * back as the same state.
 */
#include "storage/sidebar_state.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace velmo::storage {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(SidebarState, FileTextsAndWhatTheyRead) {
    struct Case {
        std::string_view text;
        SidebarState state;
    };
    // Unknown keys are ignored and a missing key leaves its part empty, but one bad value discards
    // the whole state. An array is read by position, with the second element optional and a third
    // refused. Times span signed 64 bits, so 9223372036854775808 is one too large.
    const Case cases[] = {
        {"{}", {}},
        {R"({"collapsed_groups": ["Prod", "prod"], "last_opened": {"a": 1700000000, "b": 0}})",
         {{"Prod", "prod"}, {{"a", 1700000000}, {"b", 0}}}},
        {R"({"last_opened": {"a": -9223372036854775808}, "theme": "dark"})",
         {{}, {{"a", INT64_MIN}}}},
        {R"([["g"]])", {{"g"}, {}}},
        {R"([["g"], {"a": 5}])", {{"g"}, {{"a", 5}}}},
        // Unreadable texts give the empty state.
        {R"({"last_opened": {"a": 1.5}})", {}},
        {R"({"last_opened": {"a": 9223372036854775808}})", {}},
        {R"({"last_opened": {"a": null}})", {}},
        {R"({"collapsed_groups": null})", {}},
        {R"({"collapsed_groups": ["a"], "collapsed_groups": ["b"]})", {}},
        {R"([[], {}, 1])", {}},
        {"not json", {}},
        {"\xEF\xBB\xBF{}", {}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        write_file(folder / "sidebar_state.json", c.text);
        // Reading logs nothing, whatever the file holds.
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_sidebar_state(folder / "connections.json"), c.state) << c.text;
        // Ends the capture, which must happen before the next round starts one. The leading colons
        // matter, as plain testing would name velmo::storage::testing here.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.text;
    }
}

TEST(SidebarState, MissingFileIsEmpty) {
    TempFolder folder;
    EXPECT_EQ(read_sidebar_state(folder / "connections.json"), SidebarState{});
}

TEST(SidebarState, WrittenWithBothKeysBesideTheConnectionFile) {
    TempFolder folder;
    const auto connections = folder / "Velmo/connections.json";
    // The Velmo folder does not exist yet, so the write has to create it.
    ASSERT_TRUE(write_sidebar_state(connections, {}));
    EXPECT_EQ(read_file(folder / "Velmo/sidebar_state.json"),
              "{\n  \"collapsed_groups\": [],\n  \"last_opened\": {}\n}");

    const SidebarState state{{"Work"}, {{"c1", 1765870000}}};
    ASSERT_TRUE(write_sidebar_state(connections, state));
    EXPECT_EQ(read_file(folder / "Velmo/sidebar_state.json"),
              "{\n  \"collapsed_groups\": [\n    \"Work\"\n  ],\n  \"last_opened\": {\n    \"c1\": "
              "1765870000\n  }\n}");
    EXPECT_EQ(read_sidebar_state(connections), state);
}

TEST(SidebarState, UnknownKeyIsGoneAfterTheNextWrite) {
    TempFolder folder;
    write_file(folder / "sidebar_state.json", R"({"collapsed_groups": ["g"], "extra": true})");
    // The state has no place for the extra key, so writing it back drops the key.
    auto state = read_sidebar_state(folder / "connections.json");
    ASSERT_TRUE(write_sidebar_state(folder / "connections.json", state));
    EXPECT_EQ(read_file(folder / "sidebar_state.json").find("extra"), std::string::npos);
}

}  // namespace
}  // namespace velmo::storage
