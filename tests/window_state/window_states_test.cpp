/*
 * Follows window bounds along their whole path: capture turns a live placement into saved bounds,
 * WindowStates files them under a welcome or workspace key, and the JSON functions write them out
 * and read them back. The tests fix what counts as a change, which spellings the reader accepts
 * and which it refuses. Most of them are tables of cases whose values are positional, so the field
 * order of the structs matters when a row is edited.
 */
#include "window_state/window_states.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "storage/json_text.h"
#include "window_state/window_state_json.h"

namespace velmo::window_state {
namespace {

using Kind = WindowPlacement::Kind;
// JSON has no number for NaN or infinity, so capture has to return nothing for a placement that
// holds one in its bounds.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(WindowCapture, TakesRestoreBoundsAndTheMaximisedFlag) {
    struct Case {
        const char* name;
        WindowPlacement placement;
        std::optional<SavedBounds> expected;
    };
    // The display comes last in a placement but first in the saved bounds, so the 7 moves from the
    // end to the front. The kind decides the maximised flag, and the reported flag counts only
    // when windowed: Maximized with false gives true, while FullScreen with true gives false.
    const Case cases[] = {
        {"windowed",
         {Kind::Windowed, 10, 20, 800, 600, false, 7},
         SavedBounds{7, 10, 20, 800, 600, false}},
        {"windowed reporting maximised",
         {Kind::Windowed, 1, 2, 3, 4, true, 7},
         SavedBounds{7, 1, 2, 3, 4, true}},
        {"maximised keeps its restore bounds",
         {Kind::Maximized, 5, 6, 900, 700, false, 1},
         SavedBounds{1, 5, 6, 900, 700, true}},
        {"full screen is not maximised",
         {Kind::FullScreen, 5, 6, 900, 700, true, 1},
         SavedBounds{1, 5, 6, 900, 700, false}},
        {"unknown display",
         {Kind::Windowed, 0, 0, 100, 40, false, std::nullopt},
         SavedBounds{std::nullopt, 0, 0, 100, 40, false}},
        {"NaN position refused", {Kind::Windowed, kNaN, 0, 100, 40, false, 1}, std::nullopt},
        {"infinite width refused", {Kind::Maximized, 0, 0, kInf, 40, false, 1}, std::nullopt},
        {"negative infinite height refused",
         {Kind::Windowed, 0, 0, 100, -kInf, false, 1},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(capture(c.placement), c.expected) << c.name;
}

TEST(WindowStates, SetBoundsReportsOnlyRealChanges) {
    const SavedBounds base{1, 10, 20, 800, 600, false};
    struct Case {
        const char* name;
        SavedBounds next;
        bool changed;
    };
    // Apart from the first, each row differs from base in one field. Comparison is exact: moving x
    // from 10 to 10.5 is already a change, and so is losing the display while the position stays
    // put.
    const Case cases[] = {
        {"same bounds", base, false},
        {"x", {1, 10.5f, 20, 800, 600, false}, true},
        {"height", {1, 10, 20, 800, 601, false}, true},
        {"maximised", {1, 10, 20, 800, 600, true}, true},
        {"display lost", {std::nullopt, 10, 20, 800, 600, false}, true},
        {"other display", {2, 10, 20, 800, 600, false}, true},
    };
    // The whole table runs for both kinds of key, because the welcome bounds and the workspace
    // bounds are held in separate members.
    for (const WindowKey& key : {WindowKey{WelcomeWindow{}}, WindowKey{WorkspaceWindow{"c1"}}}) {
        for (const auto& c : cases) {
            // Fresh states for each case, so the first call adds an entry and the second is
            // compared with base and not with the previous row.
            WindowStates states;
            EXPECT_TRUE(states.set_bounds(key, base)) << "a first entry is a change";
            EXPECT_EQ(states.set_bounds(key, c.next), c.changed) << c.name;
            // bounds returns a null pointer when the key has no entry, so this must stop the test
            // before the dereference below.
            ASSERT_NE(states.bounds(key), nullptr);
            EXPECT_EQ(*states.bounds(key), c.next) << c.name;
        }
    }
    // Entries do not leak between keys: with only "a" stored, the welcome window and "b" find
    // nothing. Forgetting returns true only if there was something to remove, hence true and then
    // false.
    WindowStates states;
    states.set_bounds(WorkspaceWindow{"a"}, base);
    EXPECT_EQ(states.bounds(WelcomeWindow{}), nullptr);
    EXPECT_EQ(states.bounds(WorkspaceWindow{"b"}), nullptr);
    EXPECT_TRUE(states.forget_workspace("a"));
    EXPECT_FALSE(states.forget_workspace("a"));
}

std::string written(const WindowStates& states) {
    storage::Json json;
    to_json(json, states);
    return storage::to_pretty_json(json).value();
}

TEST(WindowStateJson, WritesEveryKeyInOrder) {
    // Both keys are written even when there is nothing to store.
    EXPECT_EQ(written({}), "{\n  \"welcome\": null,\n  \"workspaces\": {}\n}");

    WindowStates states;
    // 0.1f has to come out as 0.1, not as the longer digits it shows once widened to a double.
    // Whole numbers keep a ".0".
    states.welcome = SavedBounds{std::nullopt, 0.1f, -20, 780, 540, false};
    // Both numbers are the largest of their type. The display id is 2^64 - 1, which would lose
    // digits if it passed through a double, and y is the largest finite float.
    states.workspaces["c1"] =
        SavedBounds{18446744073709551615ull, 100.5f, 3.4028235e38f, 1200, 760, true};
    EXPECT_EQ(written(states), R"({
  "welcome": {
    "display": null,
    "x": 0.1,
    "y": -20.0,
    "width": 780.0,
    "height": 540.0,
    "maximized": false
  },
  "workspaces": {
    "c1": {
      "display": 18446744073709551615,
      "x": 100.5,
      "y": 3.4028235e38,
      "width": 1200.0,
      "height": 760.0,
      "maximized": true
    }
  }
})");
    // Reading the text back proves that these extreme values survive the round trip unchanged.
    auto back = parse_window_states(written(states));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, states);
}

TEST(WindowStateJson, ReadsWhatOtherVersionsWrite) {
    const SavedBounds b{std::nullopt, 1, 2, 300, 400, false};
    struct Case {
        const char* name;
        std::string_view json;
        WindowStates expected;
    };
    // A missing display reads as none and a missing maximised flag as false, which is why four
    // different spellings all give b. The array form goes by position: display, x, y, width,
    // height, with the flag left off the end.
    const Case cases[] = {
        {"empty object", "{}", {}},
        {"welcome null, no workspaces", R"({"welcome": null})", {}},
        {"unknown keys skipped",
         R"({"zoom": 2, "workspaces": {"c": {"x":1,"y":2,"width":300,"height":400,"tint":1}}})",
         {std::nullopt, {{"c", b}}}},
        {"display and maximised missing",
         R"({"welcome": {"x":1,"y":2,"width":300,"height":400}})",
         {b, {}}},
        {"array form", R"({"welcome": [null, 1, 2, 300, 400]})", {b, {}}},
    };
    for (const auto& c : cases) {
        auto states = parse_window_states(c.json);
        ASSERT_TRUE(states.has_value()) << c.name << ": " << states.error();
        EXPECT_EQ(*states, c.expected) << c.name;
    }
}

// One bad workspace entry fails the whole parse, so a caller gets an error and never a partly
// filled state.
TEST(WindowStateJson, RefusesTheWholeFileOnAnyFault) {
    struct Case {
        const char* name;
        std::string_view json;
        std::string_view error_part;
    };
    // Leaving display out is allowed, but a value that is present must be null or a non-negative
    // whole number. Null is refused for a coordinate. 1e39 is a valid double but lies past the
    // float limit of about 3.4e38, and a repeated key is refused even when both values agree.
    const Case cases[] = {
        {"bounds without height", R"({"workspaces": {"a": {"x":1,"y":2,"width":3}}})",
         "missing field `height`"},
        {"display -1", R"({"welcome": {"display":-1,"x":1,"y":2,"width":3,"height":4}})", ""},
        {"display 1.5", R"({"welcome": {"display":1.5,"x":1,"y":2,"width":3,"height":4}})", ""},
        {"null bound (a non-finite number written by an older version)",
         R"({"welcome": {"display":null,"x":null,"y":2,"width":3,"height":4}})",
         "invalid type: null"},
        {"repeated key", R"({"welcome": null, "welcome": null})", "duplicate field"},
        {"bound past a float", R"({"welcome": {"x":1,"y":2,"width":3,"height":1e39}})",
         "within a float's range"},
        {"workspaces not a map", R"({"workspaces": []})", ""},
        {"not JSON", "{", ""},
    };
    for (const auto& c : cases) {
        auto states = parse_window_states(c.json);
        // Must stop the test here, since error() may only be called when there is no value.
        ASSERT_FALSE(states.has_value()) << c.name;
        EXPECT_NE(states.error().find(c.error_part), std::string::npos)
            << c.name << ": " << states.error();
    }
}

}  // namespace
}  // namespace velmo::window_state
