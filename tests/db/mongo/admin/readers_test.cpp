// The readers of the administration views against the wire-protocol peer, and scripted replies
// (written from the server's documented answers) for what that peer cannot answer: hidden
// indexes, usage and building, per-shard statistics, validators and views.

#include <gtest/gtest.h>

#include "db/mongo/admin/index_listing.h"
#include "db/mongo/admin/index_statements.h"
#include "db/mongo/admin/validation.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/support/peer.h"

namespace velmo::db::mongo::admin {
namespace {

using test::json;
using test::ScriptedServer;

// Checks what the administration readers make of index listings, index statistics and validation
// settings, and which commands their statements send. Peer tests write data through a fixture and
// read it back, while scripted tests connect to a server with prepared replies and then look at
// the commands it received. Statements are built as text by the statement functions and run by
// MongoDriver, so a test covers both building and execution. A failed connection gives a null pool
// here, so callers have to assert the pool before they dereference it.
ClientHandle connect_to(const ScriptedServer& server) {
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    EXPECT_TRUE(pool) << pool.error().display();
    return pool ? *pool : nullptr;
}

// The result points into the vector that was passed in, so it is valid only while that vector
// lives unchanged. An unknown name gives a null pointer, which callers check before use.
const MongoIndexInfo* find_index(const std::vector<MongoIndexInfo>& indexes,
                                 const std::string& name) {
    for (const auto& index : indexes) {
        if (index.name == name) return &index;
    }
    return nullptr;
}

class MongoAdminPeer : public test::PeerTest {
  protected:
    // The driver is built on first use and then kept, so repeated calls within a test share one
    // driver on the fixture's pool.
    MongoDriver& mongo() {
        if (!driver_) driver_ = std::make_shared<MongoDriver>(pool_, false);
        return *driver_;
    }
    std::shared_ptr<MongoDriver> driver_;
};

// Follows one index through its life: created by a statement, found by the loader, dropped by
// another statement and then gone from a fresh listing.
TEST_F(MongoAdminPeer, CreatedIndexIsListedWithKeysAndDroppedAgain) {
    insert("people", {R"({"email": "a@x", "age": 3})", R"({"email": "b@x", "age": 4})"});
    IndexSpec spec;
    // Directions are given as text, and the listing also reports them as text.
    spec.fields = {{"email", "1"}, {"age", "-1"}};
    auto created = mongo().execute(database_, create_index_statement("people", spec), 1);
    ASSERT_TRUE(created) << created.error().display();

    auto listing = load_indexes(*pool_, database_, "people");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->kind, CollectionKind::Collection);
    // The collection brings its own _id_ index, so creating one more makes two.
    ASSERT_EQ(listing->indexes.size(), 2u);
    EXPECT_EQ(listing->indexes[0].name, "_id_");
    // The spec sets no name, so the index is found under the one made from its fields and
    // directions: email, 1, age and -1 joined by underscores.
    const auto* index = find_index(listing->indexes, "email_1_age_-1");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(key_pattern_text(index->keys), "email: 1, age: -1");
    EXPECT_NE(index->definition.find("\n  key: {\n    email: 1,"), std::string::npos)
        << index->definition;

    auto dropped = mongo().execute(database_, drop_index_statement("people", "email_1_age_-1"), 1);
    ASSERT_TRUE(dropped) << dropped.error().display();
    // Assigning the new listing replaces the vector that the index pointer refers to, so that
    // pointer must not be used from here on.
    listing = load_indexes(*pool_, database_, "people");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->indexes.size(), 1u);
}

// In the shell, db.stats is a method of the database, so a statement written as
// db.stats.createIndex would not reach a collection of that name. The index must end up on the
// collection all the same.
TEST_F(MongoAdminPeer, ACollectionNamedAfterADatabaseMethodIsReachedByItsStatements) {
    insert("stats", {R"({"n": 1})"});
    IndexSpec spec;
    spec.fields = {{"n", "1"}};
    auto created = mongo().execute(database_, create_index_statement("stats", spec), 1);
    ASSERT_TRUE(created) << created.error().display();
    auto indexes = list_indexes_with_stats(*pool_, database_, "stats");
    ASSERT_TRUE(indexes) << indexes.error().display();
    EXPECT_NE(find_index(*indexes, "n_1"), nullptr);
}

// Reads the settings of a collection that has no validator, then previews three rules on the same
// data: a real one, a blank one and one that is not a document.
TEST_F(MongoAdminPeer, ValidationDefaultsAndPreviewCountsViolations) {
    insert("items", {R"({"_id": 1, "qty": 5})", R"({"_id": 2, "qty": -1})", R"({"_id": 3})"});
    auto settings = read_validation_settings(*pool_, database_, "items");
    ASSERT_TRUE(settings) << settings.error().display();
    // Without a validator the rule text is empty, and level and action are the server's defaults,
    // strict and error.
    EXPECT_EQ(settings->validator, "");
    EXPECT_EQ(settings->level, "strict");
    EXPECT_EQ(settings->action, "error");
    // A name that differs only in case is another collection: the defaults.
    auto other = read_validation_settings(*pool_, database_, "ITEMS");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->server_validator);

    auto preview = validation_preview(*pool_, database_, "items", "{ qty: { $gte: 0 } }");
    ASSERT_TRUE(preview) << preview.error().display();
    // With qty of at least 0, document 1 passes. Document 2 fails because -1 is too small, and
    // document 3 fails because a missing field does not match $gte. That makes 2 violations.
    EXPECT_EQ(preview->violations, 2u);
    EXPECT_FALSE(preview->more_than_limit);
    ASSERT_TRUE(preview->passing_sample);
    EXPECT_NE(preview->passing_sample->find("qty: 5"), std::string::npos)
        << *preview->passing_sample;
    ASSERT_TRUE(preview->failing_sample);

    // A rule of nothing but spaces counts as no rule: it has no violations, any document can be
    // the passing sample, and there is no failing one.
    auto blank = validation_preview(*pool_, database_, "items", "  ");
    ASSERT_TRUE(blank) << blank.error().display();
    EXPECT_EQ(blank->violations, 0u);
    EXPECT_TRUE(blank->passing_sample);
    EXPECT_FALSE(blank->failing_sample);

    // An array is valid shell syntax but not a rule, so it is refused with the position where the
    // document should have started.
    auto bad = validation_preview(*pool_, database_, "items", "[1, 2]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              "Invalid data format: validation rule: Expected a document { ... } (at character 1)");
}

TEST_F(MongoAdminPeer, PreviewCapsTheCountAtAThousand) {
    std::vector<std::string> documents;
    // All documents break the rule below, and 1002 of them is two more than the preview counts.
    for (int i = 0; i < 1002; ++i) documents.push_back(R"({"bad": true})");
    insert("many", documents);
    auto preview = validation_preview(*pool_, database_, "many", "{ bad: false }");
    ASSERT_TRUE(preview) << preview.error().display();
    EXPECT_TRUE(preview->more_than_limit);
    // The count stops at 1000, and more_than_limit tells the reader that the real number is
    // higher.
    EXPECT_EQ(preview->violations, 1000u);
    EXPECT_FALSE(preview->passing_sample);
}

// Replies for one collection and one view, with odd entries mixed in on purpose: a list element
// that is no document, an index without a name, a negative size, a size that is text, a negative
// operation count and a usage row without a name. The loader has to get past these without losing
// the good entries beside them. The email_1 index has usage rows from two shards, which have to be
// merged.
constexpr const char* kIndexScript = R"({"replies": [
  {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
    "ns": "shop.$cmd.listCollections", "firstBatch": [
      {"name": "orders", "type": "collection", "options": {}},
      {"name": "recent", "type": "view", "options": {"viewOn": "orders", "pipeline": []}}]}}},
  {"command": "listIndexes", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
    "ns": "shop.orders", "firstBatch": [
      {"v": 2, "key": {"_id": 1}, "name": "_id_"},
      7,
      {"v": 2, "key": {"email": 1, "at": {"$numberDouble": "-1.0"}, "body": "text"}, "name": "email_1",
       "unique": true, "sparse": true, "hidden": true, "expireAfterSeconds": {"$numberDouble": "3600.7"},
       "partialFilterExpression": {"status": "active"}},
      {"v": 2, "key": {"sku": {"$numberLong": "-1"}}, "name": "sku_-1"},
      {"v": 2, "key": {"x": 1}}]}}},
  {"command": "collStats", "reply": {"ok": 1, "indexSizes": {"_id_": 4096, "email_1": 1536,
     "sku_-1": -5, "": "big"}}},
  {"command": "aggregate", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.orders",
    "firstBatch": [
      {"name": "email_1", "shard": "s0", "accesses": {"ops": {"$numberLong": "1000"},
        "since": {"$date": "2024-05-06T07:08:09.250Z"}}, "building": false},
      {"name": "email_1", "shard": "s1", "accesses": {"ops": 234,
        "since": {"$date": "2024-05-06T07:08:09Z"}}, "building": true},
      {"name": "sku_-1", "accesses": {"ops": -3}},
      {"accesses": {"ops": 9}}]}}}
]})";

// Three replies are joined by index name: the list itself from listIndexes, sizes from collStats
// and usage from $indexStats.
TEST(MongoAdminScripted, IndexesJoinSizesAndUsageSummedOverShards) {
    ScriptedServer server(kIndexScript);
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    auto listing = load_indexes(*pool, "shop", "orders");
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->indexes.size(), 4u);  // the element 7 is not an index document

    const auto& id = listing->indexes[0];
    EXPECT_EQ(id.size_bytes, 4096u);
    // The usage reply has no row for _id_, so its usage is absent instead of zero.
    EXPECT_FALSE(id.usage);

    const auto& email = listing->indexes[1];
    // The direction given as the double -1.0 reads as "-1", the key order is kept, and the text
    // key keeps its word in place of a direction.
    EXPECT_EQ(email.keys, (KeyPairs{{"email", "1"}, {"at", "-1"}, {"body", "text"}}));
    EXPECT_TRUE(email.unique && email.sparse && email.hidden);
    // The expiry of 3600.7 seconds loses its fraction and becomes 3600.
    EXPECT_EQ(email.expire_after_seconds, 3600);
    EXPECT_EQ(email.partial_filter, "{ status: 'active' }");
    EXPECT_EQ(email.size_bytes, 1536u);
    ASSERT_TRUE(email.usage);
    // Operations are added up over the shards: 1000 on s0 plus 234 on s1 gives 1234.
    EXPECT_EQ(email.usage->ops, 1234u);
    EXPECT_EQ(email.usage->since, "2024-05-06T07:08:09Z");
    // One shard still building is enough: s0 says false and s1 says true, and the index counts as
    // building.
    EXPECT_TRUE(email.building);

    const auto& sku = listing->indexes[2];
    EXPECT_EQ(sku.keys, (KeyPairs{{"sku", "-1"}}));
    // The reply says -5, which cannot be a size, so the field stays empty.
    EXPECT_FALSE(sku.size_bytes);
    ASSERT_TRUE(sku.usage);
    // The usage row exists, so usage is set, but its count of -3 becomes 0. The row has no start
    // time, which leaves since empty.
    EXPECT_EQ(sku.usage->ops, 0u);
    EXPECT_FALSE(sku.usage->since);

    // An index without a name is still listed, yet gets neither size nor usage, although the
    // replies hold a size that is text and a usage row that also lacks a name.
    const auto& unnamed = listing->indexes[3];
    EXPECT_EQ(unnamed.name, "");
    EXPECT_FALSE(unnamed.size_bytes);
    EXPECT_FALSE(unnamed.usage);

    // listIndexes carries nothing but the collection's name.
    const auto sent = server.commands_with("listIndexes");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find("\"cursor\""), std::string::npos) << sent[0];
    // One aggregation fetches the usage of all indexes; there is no request per index.
    EXPECT_EQ(server.commands_with("$indexStats").size(), 1u);
}

// The collection list already tells that this is a view, so the loader stops there and returns an
// empty index list as a success.
TEST(MongoAdminScripted, AViewGetsNoIndexRequest) {
    ScriptedServer server(kIndexScript);
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    auto listing = load_indexes(*pool, "shop", "recent");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->kind, CollectionKind::View);
    EXPECT_TRUE(listing->indexes.empty());
    // The script has replies ready for both commands, so only the server's record of received
    // commands can show that they were not sent.
    EXPECT_TRUE(server.commands_with("listIndexes").empty());
    EXPECT_TRUE(server.commands_with("collStats").empty());
}

// Sizes and usage are extras. A user who may list indexes but not read statistics still gets the
// list, with both fields empty.
TEST(MongoAdminScripted, RefusedStatisticsLeaveSizesAndUsageEmpty) {
    ScriptedServer server(R"({"replies": [
      {"command": "listIndexes", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "s.c",
        "firstBatch": [{"v": 2, "key": {"_id": 1}, "name": "_id_"}]}}},
      {"command": "collStats", "reply": {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "no"}},
      {"command": "aggregate", "reply": {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "no"}}]})");
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    auto indexes = list_indexes_with_stats(*pool, "s", "c");
    ASSERT_TRUE(indexes) << indexes.error().display();
    ASSERT_EQ(indexes->size(), 1u);
    EXPECT_FALSE((*indexes)[0].size_bytes);
    EXPECT_FALSE((*indexes)[0].usage);
}

// The collection list is empty, so the name is not known to be a view and the loader goes on to
// ask for indexes. The refusal of that request becomes the error of the whole load.
TEST(MongoAdminScripted, AFailedListingIsTheLoadsError) {
    ScriptedServer server(R"({"replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "s.$cmd.listCollections", "firstBatch": []}}},
      {"command": "listIndexes", "reply": {"ok": 0, "code": 26, "codeName": "NamespaceNotFound",
        "errmsg": "ns does not exist"}}]})");
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    auto listing = load_indexes(*pool, "s", "gone");
    ASSERT_FALSE(listing);
    // The message joins the server's errmsg with the code name in parentheses.
    EXPECT_EQ(listing.error(), "Query failed: ns does not exist (NamespaceNotFound)");
}

// No replies are scripted, yet both statements must succeed; what matters is the commands the
// server received.
TEST(MongoAdminScripted, HideAndUnhideRunCollModByName) {
    ScriptedServer server(R"({"replies": []})");
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    MongoDriver driver(pool, false);
    // The hyphen in order-items rules out plain db.name syntax, and the apostrophe in it's has to
    // be escaped inside a quoted string. Both names must reach the server exactly as given.
    ASSERT_TRUE(
        driver.execute(std::string("shop"), hide_index_statement("order-items", "sku_1", true), 1));
    ASSERT_TRUE(
        driver.execute(std::string("shop"), hide_index_statement("orders", "it's", false), 1));
    const auto sent = server.commands_with("collMod");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(
        sent[0].find(R"("collMod": "order-items", "index": {"name": "sku_1", "hidden": true})"),
        std::string::npos)
        << sent[0];
    EXPECT_NE(sent[1].find(R"("collMod": "orders", "index": {"name": "it's", "hidden": false})"),
              std::string::npos)
        << sent[1];
}

// A validator with the types a text round trip could bend: Int64, Decimal128, a regular
// expression, a date, binary data and keys that need quotes.
constexpr const char* kTypedValidator =
    R"({"$and": [{"n": {"$gt": {"$numberLong": "5"}}}, {"price": {"$lt": {"$numberDecimal": "1.10"}}},)"
    R"( {"name": {"$regularExpression": {"pattern": "^a'b", "options": "i"}}},)"
    R"( {"at": {"$gte": {"$date": {"$numberLong": "1700000000123"}}}},)"
    R"( {"blob": {"$ne": {"$binary": {"base64": "AQID", "subType": "80"}}}},)"
    R"( {"a b.c": {"$exists": true}}, {"d": {"$numberDouble": "2.0"}}, {"i": {"$numberInt": "7"}}]})";

// Reads the validator out of the latest collMod, so after two saves it answers for the second one.
Document validator_of_last_collmod(const ScriptedServer& server) {
    const auto sent = server.commands_with("collMod");
    EXPECT_FALSE(sent.empty());
    // EXPECT does not leave the function, so this return keeps back() from being called on an
    // empty list. The empty document then fails the caller's comparison as well.
    if (sent.empty()) return Document();
    const Document command = json(sent.back());
    auto validator = field(*command.get(), "validator");
    EXPECT_TRUE(validator && validator->is_document());
    return validator ? document_of(validator->raw()) : Document();
}

// Saves the same settings twice, first with the server's own validator document and then from its
// displayed text. Both must send a document equal to the original, number types included.
TEST(MongoAdminScripted, ALevelOnlySaveSendsTheServersValidatorUnchanged) {
    // The canonical log mode spells out the type of each number, without which an Int64 5 and an
    // Int32 5 would look alike in the recorded command.
    const std::string script =
        std::string(R"({"log_mode": "canonical", "replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.$cmd.listCollections", "firstBatch": [
          {"name": "orders", "type": "collection", "options": {"validator": )") +
        kTypedValidator + R"(, "validationLevel": "moderate", "validationAction": "warn"}}]}}}]})";
    ScriptedServer server(script);
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    auto settings = read_validation_settings(*pool, "shop", "orders");
    ASSERT_TRUE(settings) << settings.error().display();
    EXPECT_EQ(settings->level, "moderate");
    EXPECT_EQ(settings->action, "warn");
    // The key a b.c contains a space and a dot, so the text has to put it in quotes to stay
    // readable as shell syntax.
    EXPECT_NE(settings->validator.find("\n      'a b.c': {\n"), std::string::npos)
        << settings->validator;
    EXPECT_TRUE(settings->validator.starts_with("{\n  $and: [\n")) << settings->validator;
    const Document original = json(kTypedValidator);

    MongoDriver driver(pool, false);
    // Only the level changes. The validator document held in the settings is left as it was read,
    // and so is the action, warn.
    settings->level = "off";
    auto saved = driver.execute(std::string("shop"), validation_statement("orders", *settings), 1);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(validator_of_last_collmod(server), original);

    // The indented text the editor shows reads back as the same document too.
    settings->server_validator.reset();
    saved = driver.execute(std::string("shop"), validation_statement("orders", *settings), 1);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(validator_of_last_collmod(server), original)
        << test::to_json(*validator_of_last_collmod(server).get());
    const auto sent = server.commands_with("collMod");
    ASSERT_FALSE(sent.empty());
    // The order matters because MongoDB takes the first field of a command document as the
    // command's name.
    EXPECT_LT(sent.back().find("\"collMod\""), sent.back().find("\"validator\""));
    EXPECT_LT(sent.back().find("\"validator\""), sent.back().find("\"validationLevel\": \"off\""));
    EXPECT_LT(sent.back().find("\"validationLevel\""),
              sent.back().find("\"validationAction\": \"warn\""));
}

// A validator that is a number and a level that is a number are both ignored, not reported as
// errors. The action is missing altogether and gets its default in the same way.
TEST(MongoAdminScripted, ValidatorOfTheWrongTypeReadsAsNone) {
    ScriptedServer server(R"({"replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"},
        "ns": "shop.$cmd.listCollections", "firstBatch": [
          {"name": "orders", "type": "collection", "options": {"validator": 5, "validationLevel": 2}}]}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = connect_to(server);
    ASSERT_TRUE(pool);
    auto settings = read_validation_settings(*pool, "shop", "orders");
    ASSERT_TRUE(settings) << settings.error().display();
    EXPECT_EQ(settings->validator, "");
    EXPECT_FALSE(settings->server_validator);
    EXPECT_EQ(settings->level, "strict");
    EXPECT_EQ(settings->action, "error");
}

}  // namespace
}  // namespace velmo::db::mongo::admin
