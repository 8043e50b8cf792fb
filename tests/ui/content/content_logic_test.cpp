// The content frame's pure pieces: the visit history and the schema cache.

#include <gtest/gtest.h>

#include "ui/content/schema_cache/schema_cache.h"
#include "ui/content/tab_history.h"

namespace velmo::ui::content {
namespace {

TEST(TabHistory, PushBackForwardAndForget) {
    TabHistory history;
    EXPECT_FALSE(history.can_go_back());
    for (std::uint64_t id : {1, 2, 3}) history.push(id);
    history.push(3);  // already current: no entry
    EXPECT_EQ(history.ids(), (std::vector<std::uint64_t>{1, 2, 3}));
    // back() moves the position and returns the id there. At the first entry it returns nullopt
    // and stays, so the push of 4 below cuts off 2 and 3 and keeps 1.
    EXPECT_EQ(history.back(), 2u);
    EXPECT_EQ(history.back(), 1u);
    EXPECT_EQ(history.back(), std::nullopt);
    history.push(4);  // the forward part is lost
    EXPECT_EQ(history.ids(), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_FALSE(history.can_go_forward());
    EXPECT_EQ(history.back(), 1u);
    EXPECT_EQ(history.forward(), 4u);

    TabHistory joined;
    for (std::uint64_t id : {1, 2, 1, 3}) joined.push(id);
    // The position was 3, on the last entry. One entry is removed and two equal neighbours merge,
    // so it drops to 1 and still points at id 3.
    joined.forget(2);  // 1, 1 become one entry
    EXPECT_EQ(joined.ids(), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(joined.position(), 1u);
    joined.forget(3);
    EXPECT_EQ(joined.ids(), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(joined.position(), 0u);
    joined.forget(1);
    EXPECT_TRUE(joined.ids().empty());
    // Position 0 also stands for an empty history, so check ids() before using it as an index.
    EXPECT_EQ(joined.position(), 0u);
}

// The ddl text serves as a tag that tells which insert a cached schema came from.
std::shared_ptr<const TableSchema> schema_with(const std::string& ddl) {
    auto schema = std::make_shared<TableSchema>();
    schema->ddl = ddl;
    return schema;
}

// A reader takes a ticket with begin_read before reading and hands it to insert with the result.
// insert returns whether it stored the schema, and refuses if the key was invalidated in between.
TEST(SchemaCache, KeysBySchemaAndRefusesReadsOlderThanAnInvalidate) {
    SchemaCache cache;
    // The two keys differ only in their third part, so equal table names in two schemas must not
    // share an entry.
    const SchemaKey a{"c1", "db", "a", "users"};
    const SchemaKey b{"c1", "db", "b", "users"};
    cache.insert(a, cache.begin_read(a), schema_with("a_id"));
    cache.insert(b, cache.begin_read(b), schema_with("b_id"));
    ASSERT_TRUE(cache.get(a));
    ASSERT_TRUE(cache.get(b));
    EXPECT_EQ(cache.get(a)->ddl, "a_id");
    EXPECT_EQ(cache.get(b)->ddl, "b_id");
    EXPECT_FALSE(cache.get({"c1", "other", "a", "users"}));

    // A read that began before the invalidate finishes after it: it must not store.
    const auto ticket = cache.begin_read(a);
    cache.invalidate(a);
    EXPECT_FALSE(cache.get(a));
    EXPECT_FALSE(cache.insert(a, ticket, schema_with("old")));
    EXPECT_FALSE(cache.get(a));
    EXPECT_TRUE(cache.insert(a, cache.begin_read(a), schema_with("new")));
    EXPECT_EQ(cache.get(a)->ddl, "new");

    // This ticket is for b, which is never invalidated by its own key: dropping the whole
    // connection must also outdate reads still under way for it.
    const auto before = cache.begin_read(b);
    cache.invalidate_connection("c1");
    EXPECT_FALSE(cache.get(a));
    EXPECT_FALSE(cache.insert(b, before, schema_with("stale")));
    EXPECT_TRUE(cache.get({"c2", "db", "a", "users"}) == nullptr);
}

}  // namespace
}  // namespace velmo::ui::content
