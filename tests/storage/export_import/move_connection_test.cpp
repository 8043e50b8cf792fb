/*
 * Checks move_connection on a plain vector, without a store or a manager. The function edits the
 * list in place, so every case begins with a new sample() and then compares the order of the ids
 * and the group of the moved record, or, after a refusal, the whole list.
 */
#include "storage/export_import/move_connection.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace velmo::storage::export_import {
namespace {

using testing::ids_of;
using testing::record;

// The ungrouped "a" and "d" stand apart with group "G" between them, and "e" is alone in "H", so
// the end of a group and the end of the list can be told apart.
std::vector<StoredConnectionConfig> sample() {
    return {record("a", "A"), record("b", "B", "G"), record("c", "C", "G"), record("d", "D"),
            record("e", "E", "H")};
}

TEST(MoveConnection, PlacesTheRecordAtItsAnchorAndGivesItTheGroup) {
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> group;
        MoveAnchor anchor;
        std::vector<std::string> order;
        std::optional<std::string> group_after;
    };
    // The end of a group is the place behind its last other member. Moving "b" to the ungrouped
    // leaves a, c, d, e, where "d" is the last without a group, so "b" lands before "e". If no
    // other record has the group, the moved one goes to the end of the list.
    const Case cases[] = {
        {"before a neighbour", "d", "G", MoveAnchor::before("c"), {"a", "b", "d", "c", "e"}, "G"},
        {"after a neighbour", "a", "G", MoveAnchor::after("c"), {"b", "c", "a", "d", "e"}, "G"},
        {"end of a group", "a", "G", MoveAnchor::end_of_group(), {"b", "c", "a", "d", "e"}, "G"},
        {"end of the ungrouped",
         "b",
         std::nullopt,
         MoveAnchor::end_of_group(),
         {"a", "c", "d", "b", "e"},
         std::nullopt},
        {"end of a group no one else has",
         "a",
         "New",
         MoveAnchor::end_of_group(),
         {"b", "c", "d", "e", "a"},
         "New"},
        {"its only member to the end of its group",
         "e",
         "H",
         MoveAnchor::end_of_group(),
         {"a", "b", "c", "d", "e"},
         "H"},
    };
    for (const auto& c : cases) {
        auto records = sample();
        ASSERT_TRUE(move_connection(records, c.id, c.group, c.anchor)) << c.name;
        EXPECT_EQ(ids_of(records), c.order) << c.name;
        auto moved = std::find_if(records.begin(), records.end(),
                                  [&](const auto& r) { return r.id == c.id; });
        EXPECT_EQ(moved->group, c.group_after) << c.name;
    }
}

TEST(MoveConnection, RefusesAMissingIdOrAnchorAndLeavesTheListAsItWas) {
    // The last pair names the record as its own anchor, which is refused like a missing one. The
    // group "G" must not stick either, as the full comparison shows.
    for (auto [id, anchor] : {std::pair{std::string("zz"), MoveAnchor::before("a")},
                              std::pair{std::string("a"), MoveAnchor::after("gone")},
                              std::pair{std::string("a"), MoveAnchor::before("a")}}) {
        auto records = sample();
        EXPECT_FALSE(move_connection(records, id, "G", anchor)) << id << " " << anchor.id;
        EXPECT_EQ(records, sample());
    }
}

}  // namespace
}  // namespace velmo::storage::export_import
