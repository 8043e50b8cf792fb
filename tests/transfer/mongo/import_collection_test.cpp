/*
 * Runs JSON texts through import_collection against a test server and compares the summary, the
 * stored documents and the logged statements. run() wraps the texts as a source that is pulled one
 * at a time, and passes on the driver that SetUp joined to log_. The last test needs no server: it
 * checks the statement text that import_text builds for a policy and a collection name.
 */
#include "transfer/mongo/import_collection.h"

#include <gtest/gtest.h>

#include "db/driver/statement_log.h"
#include "db/mongo/support/peer.h"

namespace velmo::transfer::mongo {
namespace {

namespace driver = db::driver;

class ImportCollection : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // Without a pool there is nothing to build the driver on, so driver_ stays null.
        if (!pool_) return;
        driver_ = std::make_shared<db::mongo::MongoDriver>(pool_, false);
        driver_->set_statement_log(log_);
    }

    // The lines as a file reader hands them over, one text each.
    static db::import::ItemSource<std::string> lines(std::vector<std::string> texts) {
        // The position sits behind a shared pointer because the lambda is not mutable; copies of
        // the source also go on from the same place. An empty optional marks the end, as distinct
        // from an empty text.
        auto next = std::make_shared<std::size_t>(0);
        return [texts = std::move(texts),
                next]() -> std::expected<std::optional<std::string>, driver::DbError> {
            if (*next >= texts.size()) return std::nullopt;
            return texts[(*next)++];
        };
    }
    driver::DbResult<driver::ImportSummary> run(std::vector<std::string> texts,
                                                driver::ImportOptions options) {
        return import_collection(*driver_, database_, "people", lines(std::move(texts)), options,
                                 [](std::uint64_t) { return false; });
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->entries()) texts.push_back(entry.text);
        return texts;
    }

    std::shared_ptr<db::mongo::MongoDriver> driver_;
    std::shared_ptr<driver::StatementLog> log_ = std::make_shared<driver::StatementLog>();
};

TEST_F(ImportCollection, TextsAreWrittenAndABadLineIsNamedWhenSkipping) {
    insert("people", {R"({"name": "old"})"});
    driver::ImportOptions options;
    options.empty_first = true;
    options.skip_failed_rows = true;
    // The malformed second text still takes a number, so it is reported as document 2, while Ada
    // and Lin are both written.
    auto summary = run({R"({"name": "Ada"})", "{not json", R"({"name": "Lin"})"}, options);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 2u);
    EXPECT_EQ(summary->skipped, 1u);
    ASSERT_EQ(summary->failures.size(), 1u);
    EXPECT_NE(summary->failures[0].message.find("Document 2: "), std::string::npos)
        << summary->failures[0].message;
    EXPECT_EQ(stored("people").size(), 2u) << "the old document went first";
    // The batch has one entry however many documents it holds, and that entry is listed ahead of
    // the delete.
    EXPECT_EQ(logged(), (std::vector<std::string>{"// Batch import\ndb.people.insertMany([ ... ])",
                                                  "db.people.deleteMany({})"}));
}

TEST_F(ImportCollection, UpsertsMatchByIdOnlyAndOtherKeysWriteNothing) {
    const std::string one = R"({"$oid": "0000000000000000000000a1"})";
    const std::string two = R"({"$oid": "0000000000000000000000a2"})";
    insert("people", {R"({"_id": )" + one + R"(, "name": "old", "age": 40})"});
    driver::ImportOptions options;
    options.conflict = {driver::ConflictPolicy::Update{{"name"}}};
    auto refused = run({R"({"_id": )" + one + R"(, "name": "new"})"}, options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: MongoDB matches existing documents by _id only");
    // Having _id among the keys is not enough: the extra name is refused too, before any statement
    // is logged.
    options.conflict = {driver::ConflictPolicy::Update{{"_id", "name"}}};
    EXPECT_FALSE(run({R"({"_id": )" + one + R"(, "name": "new"})"}, options));
    EXPECT_TRUE(logged().empty()) << "nothing ran";
    EXPECT_EQ(stored("people", R"({"name": "old"})").size(), 1u);

    options.conflict = {driver::ConflictPolicy::Update{{"_id"}}};
    // The first text meets the stored document and the second has no match, so one is updated and
    // one inserted. Both count as written, which gives 2.
    auto summary = run(
        {R"({"_id": )" + one + R"(, "name": "new"})", R"({"_id": )" + two + R"(, "name": "two"})"},
        options);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 2u);
    // The age of 40 was not in the imported text. It survives because the update sets the given
    // fields instead of replacing the document.
    EXPECT_EQ(
        stored("people", R"({"_id": )" + one + "}"),
        std::vector<std::string>{
            R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "name" : "new", "age" : 40 })"});
    EXPECT_EQ(stored("people").size(), 2u);
    EXPECT_EQ(
        logged().back(),
        "// Batch import, upsert by _id\ndb.people.bulkWrite([ { updateOne: { filter: { _id: … }, "
        "update: { $set: { … } }, upsert: true } }, ... ])");
}

TEST(ImportText, EachPolicyAndAQuotedCollection) {
    const auto text = [](driver::ConflictPolicy policy, const std::string& collection = "c") {
        driver::ImportOptions options;
        options.conflict = std::move(policy);
        return import_text(collection, options);
    };
    // Skipping needs ordered: false, since an ordered insertMany stops at the first duplicate and
    // would leave out the documents after it.
    EXPECT_EQ(
        text({driver::ConflictPolicy::Skip{{"_id"}}}),
        "// Batch import, skipping existing _id\ndb.c.insertMany([ ... ], { ordered: false })");
    EXPECT_EQ(text({driver::ConflictPolicy::Replace{{"_id"}, {}}}),
              "// Batch import, replace by _id\ndb.c.bulkWrite([ { replaceOne: { filter: { _id: … "
              "}, replacement: "
              "{ … }, upsert: true } }, ... ])");
    // A name with a space cannot follow "db." in the shell, so it goes quoted into getCollection.
    EXPECT_EQ(text({driver::ConflictPolicy::Insert{}}, "my people"),
              "// Batch import\ndb.getCollection('my people').insertMany([ ... ])");
}

}  // namespace
}  // namespace velmo::transfer::mongo
