// What the wire-protocol peer cannot show: collection options of capped, view and time-series
// collections, a listIndexes cursor of several batches, a refused buildInfo, and the server's
// write errors (a duplicate on a secondary index, an insert refused partway).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/driver/statement_log.h"
#include "db/mongo/support/peer.h"
#include "transfer/mongo/backup.h"
#include "transfer/mongo/export.h"
#include "transfer/mongo/import_input.h"
#include "transfer/mongo/restore.h"

namespace velmo::transfer::mongo {
namespace {

namespace fs = std::filesystem;
using db::mongo::test::ScriptedServer;

// Gives the lines without their newline, so a last line reads the same whether or not a newline
// ends it.
std::vector<std::string> file_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs whole transfers against a server that answers from a JSON script and keeps the commands it
// was sent. A test calls start() before anything else, since the driver and the folder do not
// exist until then.
class ScriptedTransfer : public ::testing::Test {
  protected:
    // The server has to be running before its address goes into the pool options. The folder gets
    // a unique name, so tests running side by side do not write over each other's files.
    void start(const std::string& script) {
        server_ = std::make_unique<ScriptedServer>(script);
        ASSERT_TRUE(server_->running());
        auto pool = db::mongo::ClientPool::create(db::mongo::test::options_for(server_->uri()));
        ASSERT_TRUE(pool) << pool.error().display();
        driver_ = std::make_shared<db::mongo::MongoDriver>(*pool, false);
        folder_ = fs::temp_directory_path() / db::mongo::test::unique_name("velmo-mongo-scripted");
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The folder name is still empty if start() stopped early. The error_code form keeps a
        // failed removal from throwing out of TearDown.
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    // Declared before the driver so that it is destroyed after it: members go in reverse order,
    // and the server outlives the fixture's hold on its client.
    std::unique_ptr<ScriptedServer> server_;
    std::shared_ptr<db::mongo::MongoDriver> driver_;
    fs::path folder_;
    TransferProgress progress_;
    std::atomic<bool> cancel_{false};
};

TEST_F(ScriptedTransfer, BackupKeepsTheListedOptionsEveryIndexBatchAndAnUnknownVersion) {
    // Where a reply is an array, its elements answer successive calls. So listIndexes answers
    // first for log, with an open cursor 42, then for metrics with no indexes; count fails for log
    // and gives 5 for metrics. The find reply is a single object, and serves both collections with
    // the same document.
    start(R"({"replies": [
      {"command": "buildInfo", "reply": {"ok": 0, "errmsg": "not allowed", "code": 13, "codeName": "Unauthorized"}},
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.$cmd.listCollections",
        "firstBatch": [
          {"name": "z_view", "type": "view", "options": {"viewOn": "log", "pipeline": [{"$match": {"a": 1}}]}},
          {"name": "system.profile", "type": "collection", "options": {}},
          {"name": "log", "type": "collection", "options": {"capped": true, "size": 4096, "max": 10,
            "comment": "kept"}, "info": {"readOnly": false, "uuid": {"$binary": {"base64": "AAAAAAAAAAAAAAAAAAAAAA==", "subType": "04"}}}},
          {"name": "metrics", "type": "timeseries", "options": {"timeseries": {"timeField": "t", "metaField": "m",
            "granularity": "hours", "bucketMaxSpanSeconds": 2592000}, "expireAfterSeconds": 3600}}]}}},
      {"command": "listIndexes", "reply": [
        {"ok": 1, "cursor": {"id": {"$numberLong": "42"}, "ns": "shop.log", "firstBatch": [
          {"v": 2, "key": {"_id": 1}, "name": "_id_"}, {"v": 2, "key": {"a": 1}, "name": "a_1", "ns": "shop.log"}]}},
        {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.metrics", "firstBatch": []}}]},
      {"command": "getMore", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.log", "nextBatch": [
          {"v": 2, "key": {"b": -1}, "name": "b_-1", "unique": true, "hidden": true}]}}},
      {"command": "count", "reply": [{"ok": 0, "errmsg": "slow", "code": 50}, {"ok": 1, "n": 5}]},
      {"command": "find", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.x",
        "firstBatch": [{"_id": 1, "code": {"$code": "function() {}"}}]}}}
    ]})");
    const auto target = folder_ / "shop.velmo-mongo.jsonl";
    auto output = TempOutput::create(target);
    ASSERT_TRUE(output);
    auto outcome = backup_database(*driver_, "shop", *output, progress_, cancel_);
    ASSERT_TRUE(std::holds_alternative<body::Done>(outcome))
        << std::get<body::Failed>(outcome).message;
    // One document from log and one from metrics; the view adds none.
    EXPECT_EQ(std::get<body::Done>(outcome).count, 2u);
    EXPECT_EQ(progress_.total.load(), 5u) << "a failed count only leaves the total short";
    // A result that tests false means that commit() succeeded. The target is read only after it,
    // because the output is put in place by the commit.
    ASSERT_FALSE(output->commit());
    const auto lines = file_lines(target);
    // The header, then log and its document, metrics and its document, and the view.
    // system.profile was listed by the server but gets no line.
    ASSERT_EQ(lines.size(), 6u);
    // The refused buildInfo costs only the version, which falls back to "unknown"; the backup
    // itself goes on.
    EXPECT_EQ(
        lines[0],
        R"({"format":"velmo-mongo-dump","version":1,"mongo_version":"unknown","database":"shop"})");
    // The _id_ index is left out, and so are the v and ns fields of the others. b_-1 came in the
    // second cursor batch, so its presence shows that both batches were joined. Numbers carry
    // their type, so 4096 is written as a $numberInt.
    EXPECT_EQ(
        lines[1],
        R"({"collection":"log","kind":"collection","options":{"capped":true,"size":{"$numberInt":"4096"},)"
        R"("max":{"$numberInt":"10"},"comment":"kept"},"indexes":[{"key":{"a":{"$numberInt":"1"}},"name":"a_1"},)"
        R"({"key":{"b":{"$numberInt":"-1"}},"name":"b_-1","unique":true,"hidden":true}]})");
    EXPECT_EQ(lines[2], R"({"doc":{"_id":{"$numberInt":"1"},"code":{"$code":"function() {}"}}})");
    EXPECT_EQ(
        lines[3],
        R"({"collection":"metrics","kind":"timeseries","options":{"timeseries":{"timeField":"t","metaField":"m",)"
        R"("granularity":"hours","bucketMaxSpanSeconds":{"$numberInt":"2592000"}},)"
        R"("expireAfterSeconds":{"$numberInt":"3600"}},"indexes":[]})");
    // The server listed the view first, yet it is written last, after the log collection it reads
    // from.
    EXPECT_EQ(
        lines[5],
        R"({"collection":"z_view","kind":"view","options":{"viewOn":"log","pipeline":[{"$match":{"a":)"
        R"({"$numberInt":"1"}}}]},"indexes":[]})");
    // Cursor id 42 is not zero, so more results are waiting; the id 0 in the next reply ends the
    // reading.
    EXPECT_EQ(server_->commands_with("\"getMore\"").size(), 1u)
        << "the second index batch was fetched";
    EXPECT_TRUE(server_->commands_with("z_view").size() <= 1u)
        << "a view is neither counted nor read";
}

// A server may hold a string that is not UTF-8 (it does not check them), which Extended JSON cannot
// carry: the export and the backup fail naming the document, and the target file is neither written
// half nor replaced.
TEST_F(ScriptedTransfer, ADocumentThatCannotBeWrittenFailsTheExportAndLeavesTheTarget) {
    // {_id: 2, s: "caf\xe9"}, after a document that can be written.
    start(R"({"replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.$cmd",
        "firstBatch": [{"name": "mixed", "type": "collection", "options": {}}]}}},
      {"command": "listIndexes", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.mixed",
        "firstBatch": []}}},
      {"command": "find", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "shop.mixed",
        "firstBatch": [{"_id": 1, "s": "fine"}, {"$rawBson": "1a000000105f6964000200000002730005000000636166e90000"}]}}}
    ]})");
    // The number is the document's place in the collection, counted from 1, and the _id shown
    // after it happens to be 2 as well. The first document is fine, so the failure comes when
    // output has already begun.
    const std::string refusal =
        "Invalid data format: document 2 ({\"_id\":{\"$numberInt\":\"2\"}}) cannot be written as "
        "Extended JSON: it holds text that is not UTF-8 or bytes that are not BSON";
    const auto target = folder_ / "kept.json";
    // Both output forms are tried. The old text is written anew in each round, so the second round
    // does not depend on what the first one left.
    for (const bool lines : {false, true}) {
        std::ofstream(target) << "what was there\n";
        auto output = TempOutput::create(target);
        ASSERT_TRUE(output);
        auto outcome =
            export_json(*driver_, "shop", "mixed", {"", lines, false}, *output, progress_, cancel_);
        ASSERT_TRUE(std::holds_alternative<body::Failed>(outcome)) << lines;
        EXPECT_EQ(std::get<body::Failed>(outcome).message, refusal);
        // The output was not committed, so the path still has its old content even though one
        // document could be written.
        EXPECT_EQ(file_lines(target), std::vector<std::string>{"what was there"});
    }
    auto output = TempOutput::create(folder_ / "shop.velmo-mongo.jsonl");
    ASSERT_TRUE(output);
    auto outcome = backup_database(*driver_, "shop", *output, progress_, cancel_);
    ASSERT_TRUE(std::holds_alternative<body::Failed>(outcome));
    EXPECT_EQ(std::get<body::Failed>(outcome).message, refusal);
    // This target did not exist beforehand, so a failed backup must not leave one behind.
    EXPECT_FALSE(fs::exists(folder_ / "shop.velmo-mongo.jsonl"));
}

TEST_F(ScriptedTransfer, RestoreRecreatesOptionsKeepsCodeAndCountsAPartlyRefusedBatch) {
    // The insert reply accepts two documents and refuses index 2, the third one sent, whose _id of
    // 1 repeats the first. Canonical logging keeps the number types visible in the recorded
    // commands.
    start(R"({"log_mode": "canonical", "replies": [
      {"command": "listCollections", "reply": {"ok": 1, "cursor": {"id": {"$numberLong": "0"}, "ns": "t.$cmd", "firstBatch": []}}},
      {"command": "insert", "reply": {"ok": 1, "n": 2, "writeErrors": [{"index": 2, "code": 11000,
        "errmsg": "E11000 duplicate key error collection: t.log index: _id_ dup key: { _id: 1 }"}]}}
    ]})");
    const auto file = folder_ / "dump.jsonl";
    // The whole chain is one statement, so the temporary stream is flushed and closed before the
    // reader opens the file.
    std::ofstream(file)
        << R"({"format":"velmo-mongo-dump","version":1,"mongo_version":"7.0.2","database":"shop"})"
           "\n"
        << R"({"collection":"log","kind":"collection","options":{"capped":true,"size":{"$numberInt":"4096"},"uuid":"x"},)"
           R"("indexes":[{"key":{"a":{"$numberInt":"1"}},"name":"a_1"}]})"
           "\n"
        << R"j({"doc":{"_id":{"$numberInt":"1"},"f":{"$code":"x()","$scope":{"y":{"$numberInt":"1"}}},)j"
           R"("s":{"$symbol":"sym"},"big":{"$numberLong":"9007199254740993"}}})"
           "\n"
        << R"({"doc":{"_id":{"$numberInt":"2"}}})"
           "\n"
        << R"({"doc":{"_id":{"$numberInt":"1"}}})"
           "\n";
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    auto outcome = restore_database(*driver_, "t", std::move(*reader), false, progress_, cancel_);
    ASSERT_TRUE(std::holds_alternative<body::Failed>(outcome));
    // Write error index 2 counts from zero and becomes row 3, the only row in the range. The
    // closing count of 2 is the reply's n, the documents that did go in.
    EXPECT_EQ(std::get<body::Failed>(outcome).message,
              "Failed to write rows 3\u20133: Query failed: E11000 duplicate key error collection: "
              "t.log index: _id_ "
              "dup key: { _id: 1 } (2 documents restored)");
    auto create = server_->commands_with("\"create\"");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_NE(create[0].find(R"("capped": true, "size": {"$numberInt": "4096"})"),
              std::string::npos)
        << create[0];
    // The dump's options hold a uuid beside capped and size; it is dropped, while the other two
    // reach the create command.
    EXPECT_EQ(create[0].find("uuid"), std::string::npos) << create[0];
    auto insert = server_->commands_with("\"insert\"");
    ASSERT_EQ(insert.size(), 1u);
    EXPECT_NE(insert[0].find(R"j("$code": "x()", "$scope": {"y": {"$numberInt": "1"}})j"),
              std::string::npos)
        << insert[0];
    // This number is 2^53 + 1, which a double cannot hold. Passing through one would turn it into
    // 9007199254740992.
    EXPECT_NE(insert[0].find(R"("$numberLong": "9007199254740993")"), std::string::npos)
        << insert[0];
    EXPECT_TRUE(server_->commands_with("createIndexes").empty())
        << "a collection cut short gets no indexes";
}

TEST_F(ScriptedTransfer, SkippingExistingIdsStillFailsADuplicateOnAnotherUniqueIndex) {
    // Five documents are sent, and the reply inserts one and refuses four. The first two errors
    // name their index in keyPattern, the last two only in the message text, so both ways of
    // telling an _id duplicate from another one are covered.
    start(R"({"replies": [
      {"command": "insert", "reply": {"ok": 1, "n": 1, "writeErrors": [
        {"index": 0, "code": 11000, "errmsg": "E11000 duplicate key error collection: t.people index: email_1 dup key: { email: \"a\" }",
         "keyPattern": {"email": 1}, "keyValue": {"email": "a"}},
        {"index": 1, "code": 11000, "errmsg": "E11000 duplicate key error collection: t.people index: _id_ dup key: { _id: 2 }",
         "keyPattern": {"_id": 1}, "keyValue": {"_id": 2}},
        {"index": 2, "code": 11000, "errmsg": "E11000 duplicate key error collection: t.people index: _id_ dup key: { _id: 3 }"},
        {"index": 3, "code": 11000, "errmsg": "E11000 duplicate key error collection: t.people index: name_1 dup key: { name: 1 }"}]}}
    ]})");
    const auto file = folder_ / "people.jsonl";
    std::ofstream(file) << "{\"_id\": 1, \"email\": \"a\"}\n{\"_id\": 2}\n{\"_id\": 3}\n{\"_id\": "
                           "4, \"name\": 1}\n{\"_id\": 5}\n";
    db::driver::ImportOptions options;
    options.conflict = {db::driver::ConflictPolicy::Skip{{"_id"}}};
    options.skip_failed_rows = true;
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    auto outcome =
        read_import_input(*driver_, "t", "people", options, std::move(*reader), progress_, cancel_);
    ASSERT_TRUE(std::holds_alternative<db::driver::ImportSummary>(outcome));
    const auto& report = std::get<db::driver::ImportSummary>(outcome);
    // One document was inserted and two were refused on _id, which the Skip policy accepts as
    // already there: 1 + 2 = 3. The duplicates on email_1 and name_1 are the two that count as
    // skipped.
    EXPECT_EQ(report.written, 3u) << "documents 2, 3 and 5";
    EXPECT_EQ(report.skipped, 2u);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].line, 1u);
    EXPECT_NE(report.failures[0].message.find("index: email_1"), std::string::npos);
    EXPECT_EQ(report.failures[1].line, 4u);
    // Progress counts the documents handled, refused ones included, so it reaches 5 although 3
    // count as written.
    EXPECT_EQ(progress_.done.load(), 5u);
}

TEST_F(ScriptedTransfer, EmptyingThatFailsIsLoggedAfterTheBatchStatementAndWritesNothing) {
    // The reply to delete has ok 0, so the command as a whole fails, unlike a write error inside
    // an accepted reply. The import must end there, before the documents are sent.
    start(R"({"replies": [
      {"command": "delete", "reply": {"ok": 0, "errmsg": "not authorized on t to execute command",
        "code": 13, "codeName": "Unauthorized"}}
    ]})");
    auto log = std::make_shared<db::driver::StatementLog>();
    driver_->set_statement_log(log);
    const auto file = folder_ / "people.jsonl";
    std::ofstream(file) << "{\"_id\": 1}\n";
    db::driver::ImportOptions options;
    options.empty_first = true;
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    auto outcome =
        read_import_input(*driver_, "t", "people", options, std::move(*reader), progress_, cancel_);
    ASSERT_TRUE(std::holds_alternative<body::Failed>(outcome));
    EXPECT_NE(std::get<body::Failed>(outcome).message.find("Query failed: "), std::string::npos)
        << std::get<body::Failed>(outcome).message;
    EXPECT_TRUE(server_->commands_with("\"insert\"").empty());
    std::vector<std::string> logged;
    for (const auto& entry : log->entries()) logged.push_back(entry.text);
    // Both statements are logged although the delete failed and no insert reached the server, so a
    // logged batch statement does not prove that anything was written.
    EXPECT_EQ(logged, (std::vector<std::string>{"// Batch import\ndb.people.insertMany([ ... ])",
                                                "db.people.deleteMany({})"}));
}

TEST_F(ScriptedTransfer, AJsonArraySendsEachElementAsWritten) {
    // No replies are scripted, so the insert below gets the server's default answer. Canonical
    // logging is needed here because plain JSON numbers would hide the types being compared.
    start(R"({"log_mode": "canonical", "replies": []})");
    const auto file = folder_ / "nums.json";
    std::ofstream(file)
        << R"([{"one": 1.0, "big": 9007199254740993, "small": 7, "when": {"$date": "2024-01-31T00:00:00Z"}}])";
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    auto outcome =
        read_import_input(*driver_, "t", "nums", {}, std::move(*reader), progress_, cancel_);
    ASSERT_TRUE(std::holds_alternative<db::driver::ImportSummary>(outcome));
    auto insert = server_->commands_with("\"insert\"");
    ASSERT_EQ(insert.size(), 1u);
    // The way a number is written decides its type: 1.0 stays a double, 7 becomes a 32-bit
    // integer, and the large one a 64-bit integer with its last digit kept. The date, midnight UTC
    // on 31 January 2024, is sent as milliseconds since 1970.
    EXPECT_NE(
        insert[0].find(
            R"("one": {"$numberDouble": "1.0"}, "big": {"$numberLong": "9007199254740993"}, )"
            R"("small": {"$numberInt": "7"}, "when": {"$date": {"$numberLong": "1706659200000"}})"),
        std::string::npos)
        << insert[0];
}

}  // namespace
}  // namespace velmo::transfer::mongo
