/*
 * Reads database names, collections, documents and sampled fields through a client pool and checks
 * what comes back. The `MongoCatalogueReads` tests write their own data first, using the pool and
 * database name from `PeerTest`. The `MongoCatalogueScripted` tests instead start a server that
 * gives a prepared reply and connect a pool of their own to it, for answers such as views and a
 * refused command.
 */
#include "db/mongo/catalogue_reads.h"

#include <gtest/gtest.h>

#include "db/mongo/field_inference.h"
#include "db/mongo/support/peer.h"

namespace velmo::db::mongo {
namespace {

using namespace std::chrono_literals;
using test::json;
using test::PeerTest;
using test::ScriptedServer;

class MongoCatalogueReads : public PeerTest {};

// Byte order puts capitals first: "A" is 0x41 and "a" is 0x61, so `_A` comes before `_a` and `_b`,
// whatever the locale. The names are inserted in another order to make the sort visible.
TEST_F(MongoCatalogueReads, DatabaseNamesComeSortedByBytes) {
    for (const char* suffix : {"b", "A", "a"}) {
        const std::string name = database_ + "_" + suffix;
        auto lease = pool_->lease();
        mongoc_collection_t* c = mongoc_client_get_collection(lease.get(), name.c_str(), "c");
        auto document = json(R"({"x": 1})");
        // MongoDB creates a database on its first write, so one document is enough to have the
        // name listed.
        mongoc_collection_insert_one(c, document.get(), nullptr, nullptr, nullptr);
        // The collection handle belongs to the leased client and has to go before the lease ends
        // with this pass of the loop.
        mongoc_collection_destroy(c);
    }
    auto names = list_database_names(*pool_);
    ASSERT_TRUE(names) << names.error().display();
    EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));
    const auto a_upper = std::find(names->begin(), names->end(), database_ + "_A");
    const auto a_lower = std::find(names->begin(), names->end(), database_ + "_a");
    const auto b = std::find(names->begin(), names->end(), database_ + "_b");
    ASSERT_NE(b, names->end());
    // These also catch a missing name: `std::find` would give `end()`, which is not before any of
    // the others.
    EXPECT_LT(a_upper, a_lower);
    EXPECT_LT(a_lower, b);
    for (const char* suffix : {"b", "A", "a"}) {
        auto lease = pool_->lease();
        mongoc_database_t* db =
            mongoc_client_get_database(lease.get(), (database_ + "_" + suffix).c_str());
        mongoc_database_drop(db, nullptr);
        mongoc_database_destroy(db);
    }
}

// Sorted by `n` downwards the documents are d (5), a (3), c (2), b (1). Skipping one and taking
// two leaves a and c, in that order.
TEST_F(MongoCatalogueReads, FindAsksForTheLimitAndKeepsServerOrder) {
    insert("items", {R"({"k": "a", "n": 3})", R"({"k": "b", "n": 1})", R"({"k": "c", "n": 2})",
                     R"({"k": "d", "n": 5})"});
    FindRequest request;
    request.sort = json(R"({"n": -1})");
    request.skip = 1;
    request.limit = 2;
    request.time_limit = 30s;
    // Leaves out the generated `_id`, which differs in each run and would spoil the comparison of
    // whole texts.
    request.projection = json(R"({"_id": 0})");
    auto documents = find_documents(*pool_, database_, "items", request);
    ASSERT_TRUE(documents) << documents.error().display();
    ASSERT_EQ(documents->size(), 2u);
    EXPECT_EQ(test::to_json(*(*documents)[0].get()), R"({ "k" : "a", "n" : 3 })");
    EXPECT_EQ(test::to_json(*(*documents)[1].get()), R"({ "k" : "c", "n" : 2 })");

    // Clears the sort, skip, projection and time limit as well, so that this read depends on the
    // limit alone. A limit above the number of documents is no error.
    request = {};
    request.limit = 5;  // one more than there are
    documents = find_documents(*pool_, database_, "items", request);
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->size(), 4u);
}

// Fields are listed in the order they are first met, with the `_id` that was added on insert at
// the front. The second person has no `age`, which gives that field one missing value.
TEST_F(MongoCatalogueReads, SampledFieldsOfACollection) {
    insert("people", {R"({"name": "a", "age": 1})", R"({"name": "b"})"});
    // The first documents: the peer's $sample picks with repeats, which a real server does not.
    auto fields = sample_fields(*pool_, database_, "people", 200, true, 30s);
    ASSERT_TRUE(fields) << fields.error().display();
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0].name, "_id");
    EXPECT_EQ((*fields)[0].types, std::vector<std::string>{"objectId"});
    EXPECT_EQ((*fields)[1].name, "name");
    EXPECT_EQ((*fields)[2].name, "age");
    EXPECT_EQ((*fields)[2].missing, 1u);

    // Which documents are drawn can vary here, so only the number of fields is checked, not their
    // order or missing counts.
    auto sampled = sample_fields(*pool_, database_, "people", 200, false, 30s);
    ASSERT_TRUE(sampled) << sampled.error().display();
    EXPECT_EQ(sampled->size(), 3u);

    // A collection that doesn't exist reads as an empty one: a result with no fields, not an
    // error.
    auto empty = sample_fields(*pool_, database_, "nothing_here", 200, true, 30s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(MongoCatalogueReads, CollectionListingKeepsNamesAndKinds) {
    insert("first", {R"({"x": 1})"});
    insert("second", {R"({"x": 1})"});
    auto entries = list_collection_entries(*pool_, database_);
    ASSERT_TRUE(entries) << entries.error().display();
    std::vector<std::string> names;
    for (const auto& entry : *entries) {
        names.push_back(entry.name);
        EXPECT_FALSE(entry.is_view());
    }
    // The order of the listing is not part of what is tested, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
}

// The peer knows no views: a real server's listCollections answer, scripted.
TEST(MongoCatalogueScripted, ViewsAndTimeSeriesAreTold) {
    // Cursor id 0 tells the driver that the first batch is the whole answer, so the script needs
    // no reply for a further one. It is written as `$numberLong` because the driver expects a
    // 64-bit id.
    ScriptedServer server(R"({"replies": [{"command": "listCollections", "reply": {"ok": 1,
        "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.$cmd.listCollections", "firstBatch": [
          {"name": "orders", "type": "collection", "options": {}},
          {"name": "recent", "type": "view", "options": {"viewOn": "orders", "pipeline": []}},
          {"name": "ticks", "type": "timeseries", "options": {"timeseries": {"timeField": "t"}}}
        ]}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool) << pool.error().display();
    // The first star opens the result, the second the pointer to the pool inside it.
    auto entries = list_collection_entries(**pool, "shop");
    ASSERT_TRUE(entries) << entries.error().display();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[1].name, "recent");
    EXPECT_TRUE((*entries)[1].is_view());
    EXPECT_EQ(collection_kind_name((*entries)[2].kind), "timeseries");
    // The options document is kept with the entry, so the source of a view can be read without
    // asking the server again.
    EXPECT_EQ(utf8_field(*(*entries)[1].options.get(), "viewOn"), "orders");
}

// With `ok: 0` the read fails, and the shown text joins the server's `errmsg` with its `codeName`.
// The numeric code 13 does not appear.
TEST(MongoCatalogueScripted, AServerErrorCarriesItsCodeName) {
    ScriptedServer server(R"({"replies": [{"command": "listDatabases", "reply": {"ok": 0,
        "code": 13, "codeName": "Unauthorized",
        "errmsg": "not authorized on admin to execute command"}}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool) << pool.error().display();
    auto names = list_database_names(**pool);
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().display(),
              "Query failed: not authorized on admin to execute command (Unauthorized)");
}

}  // namespace
}  // namespace velmo::db::mongo
