/*
 * Checks how objects and commands become one ordered hit list for a query, along with the ranking
 * and schema-filter helpers used around it. The fixture owns the vectors and lends their addresses
 * to build_hits, so a test fills the fields first and calls hits() last. A hit carries a target
 * and an index into the matching vector, which is what the assertions follow back.
 */
#include "library/global_search.h"

#include <gtest/gtest.h>

namespace velmo::library {
namespace {

struct Fixture {
    std::vector<SearchObject> objects;
    std::vector<std::string> labels;
    std::vector<std::string> command_labels;
    std::vector<std::size_t> available;

    std::vector<SearchHit> hits(std::string_view query, std::optional<std::string> scope = {}) {
        // Rebuilt on each call, so a test may change objects between searches without meeting
        // stale labels.
        labels = object_labels(objects);
        return build_hits(
            {query, &objects, &labels, std::move(scope), &command_labels, &available});
    }
};

Fixture with_commands() {
    Fixture f;
    f.command_labels = {"New Query",         "Switch Database…",   "Refresh",
                        "Show ER Diagram",   "Process List",       "Users & Privileges",
                        "Back Up Database…", "Restore Database…",  "Filter Sidebar Objects",
                        "Toggle Sidebar",    "Toggle SQL Console", "Toggle Details Panel"};
    // These are indices into command_labels, so the count must stay equal to the number of labels
    // above.
    for (std::size_t i = 0; i < 12; ++i) f.available.push_back(i);
    return f;
}

TEST(GlobalSearchHits, EmptyQueryListsEveryAvailableCommandInOrder) {
    auto f = with_commands();
    f.objects = {{"public", "orders", false}};
    // A query of blanks and a tab counts as empty.
    const auto hits = f.hits("  \t");
    ASSERT_EQ(hits.size(), 12u);
    for (std::size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ(hits[i], (SearchHit{SearchTarget::Command, i, {}}));
}

TEST(GlobalSearchHits, ScopeSchemaListsItsFirstSixObjects) {
    auto f = with_commands();
    f.available = {0};
    for (int i = 0; i < 10; ++i) f.objects.push_back({"public", "t" + std::to_string(i), false});
    // The foreign object lands at index 2 and pushes "t2" to index 3. The hits are then objects 0,
    // 1, 3, 4, 5 and 6, and the one available command makes seven.
    f.objects.insert(f.objects.begin() + 2, {"other", "x", false});
    const auto hits = f.hits("", std::string("public"));
    ASSERT_EQ(hits.size(), 7u);
    EXPECT_EQ(hits[0].index, 0u);
    EXPECT_EQ(hits[2].index, 3u) << "other schemas are skipped";
    EXPECT_EQ(hits[6].target, SearchTarget::Command);
}

TEST(GlobalSearchHits, ObjectsThenCommandsWithCaps) {
    auto f = with_commands();
    for (int i = 0; i < 100; ++i) f.objects.push_back({"s", "table" + std::to_string(i), false});
    const auto hits = f.hits("t");
    ASSERT_EQ(hits.size(), kObjectHitCap + kCommandHitCap);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].target, i < kObjectHitCap ? SearchTarget::Object : SearchTarget::Command);
    }
}

TEST(GlobalSearchHits, QueryMatchesSchemaAndNameTogether) {
    auto f = with_commands();
    // Without commands the sizes below count objects alone.
    f.available.clear();
    f.objects = {
        {"public", "orders", false}, {"sales", "orders_2024", false}, {"public", "users", true}};
    const auto hits = f.hits("ord");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].index, 0u);
    EXPECT_EQ(hits[1].index, 1u);
    const auto scoped = f.hits("pub.ord");
    ASSERT_FALSE(scoped.empty());
    // The query spans schema and name. name_positions keeps the matches inside the name and counts
    // from its start, so "ord" in "orders" gives 0, 1, 2.
    EXPECT_EQ(name_positions(f.objects[scoped[0].index], scoped[0].positions),
              (std::vector<std::size_t>{0, 1, 2}));
}

TEST(GlobalSearchHits, UnavailableCommandsAreNeverListed) {
    auto f = with_commands();
    f.available = {0, 2};
    EXPECT_EQ(f.hits("").size(), 2u);
    // "Process List" would match, but its index 4 is not in available.
    EXPECT_TRUE(f.hits("process").empty());
}

TEST(GlobalSearchSchemas, SystemSchemasAreDroppedExactly) {
    std::vector<std::string> schemas = {"information_schema",
                                        "INFORMATION_SCHEMA",
                                        "pg_catalog",
                                        "mysql",
                                        "admin",
                                        "local",
                                        "config",
                                        "system",
                                        "sys",
                                        "pg_toast",
                                        "performance_schema",
                                        "Information_Schema",
                                        "public"};
    drop_system_schemas(schemas);
    // Lower and upper case spellings are dropped, while the mixed-case one is kept as a user's
    // schema.
    EXPECT_EQ(schemas, (std::vector<std::string>{"Information_Schema", "public"}));
}

TEST(GlobalSearchRank, StableOnEqualScores) {
    const auto matches = rank_matches("x", {"ax", "bx", "cx"});
    ASSERT_EQ(matches.size(), 3u);
    // The "x" sits at the same place in each candidate, so input order decides.
    EXPECT_EQ(matches[0].index, 0u);
    EXPECT_EQ(matches[2].index, 2u);
    EXPECT_EQ(rank_matches("", {"a", "b"}).size(), 2u);
}

}  // namespace
}  // namespace velmo::library
