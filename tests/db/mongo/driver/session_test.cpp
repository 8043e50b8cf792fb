/*
 * Runs shell statements through MongoSession and checks both what the caller gets back and what
 * reaches the server. The fixture tests send text through run() to one session per test, and
 * said(), refused() and rows() reduce the result to a message, an error text or a result set.
 * Statements in a test share the database, so later expectations build on the writes of earlier
 * ones. The scripted tests build their own pool and session on a ScriptedServer, whose canned
 * replies stand in for a server and whose recorded commands are then searched as JSON text.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "db/mongo/session/cancel_handle.h"
#include "db/mongo/session/mongo_session.h"
#include "db/mongo/support/peer.h"

namespace velmo::db::mongo::session {
namespace {

using driver::CellValue;
using driver::QueryResult;
using test::PeerTest;
using test::ScriptedServer;

std::vector<std::string> column_names(const driver::ResultSet& rows) {
    std::vector<std::string> names;
    for (const auto& column : rows.columns()) names.push_back(column.name);
    return names;
}

// PeerTest supplies pool_ and database_; this class adds the session and the helpers that turn a
// result into something a single EXPECT can compare.
class MongoSessionTest : public PeerTest {
  protected:
    // The row cap travels in RunOptions, so a test can force truncation by passing a max_rows
    // below the number of matching rows.
    std::expected<QueryResult, driver::DbError> run(const std::string& text,
                                                    std::uint64_t max_rows = 100) {
        driver::RunOptions options;
        options.max_rows = max_rows;
        return session().execute(text, options);
    }
    // The message of a statement that must succeed.
    std::string said(const std::string& text) {
        // A failed statement is recorded as a test failure but does not stop the test: the caller
        // gets an empty string, as it does when the statement succeeded without a message.
        auto result = run(text);
        EXPECT_TRUE(result) << text << ": " << result.error().display();
        if (!result || result->messages.empty()) return "";
        return result->messages.front();
    }
    // The counterpart of said(): the statement must fail, and its displayed error is returned. An
    // unexpected success is recorded and gives an empty string, so the caller's comparison fails
    // as well.
    std::string refused(const std::string& text) {
        auto result = run(text);
        EXPECT_FALSE(result) << text;
        return result ? "" : result.error().display();
    }
    // The reference points into the caller's result. Keep that result in a named variable when the
    // rows are used in later statements; a temporary run(...) is enough only within a single
    // expression.
    const driver::ResultSet& rows(const std::expected<QueryResult, driver::DbError>& result) {
        // Static so that the reference stays valid after the return when the statement failed or
        // gave no rows; the caller then sees an empty result set.
        static const driver::ResultSet none;
        EXPECT_TRUE(result) << result.error().display();
        if (!result || !result->first_rows()) return none;
        return *result->first_rows();
    }
    // Goes through execute_with_params with a statement that is a plain read and with empty
    // parameters, so the refusal cannot be blamed on the text or on a bad value.
    std::string execute_with_params_error() {
        auto result = session().execute_with_params("db.c.find()", {}, {});
        return result ? "" : result.error().display();
    }
    // Finds a column by name because documents returned whole also carry _id and other fields,
    // which makes a fixed index fragile. An absent name gives the number of columns, which is not
    // a valid index.
    static std::size_t column_index(const driver::ResultSet& rows, const std::string& name) {
        const auto names = column_names(rows);
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    }
    // The session is built on first use and kept for the rest of the test. Whatever its
    // constructor takes, read_only_ above all, has to be set before the first statement, since
    // later changes to the fixture do not reach it.
    MongoSession& session() {
        if (!session_) session_ = std::make_unique<MongoSession>(pool_, database_, read_only_);
        return *session_;
    }

    bool read_only_ = false;
    std::unique_ptr<MongoSession> session_;
};

TEST_F(MongoSessionTest, UseSwitchesWithoutAskingTheServer) {
    EXPECT_EQ(said("use " + database_ + "_other"), "Switched to db '" + database_ + "_other'");
    // The switch lives in the session: the fixture's database_ keeps its value, and the next
    // statement of this session would run against the other database.
    EXPECT_EQ(session().database(), database_ + "_other");
    // A session constructed without a database name falls back to "test".
    EXPECT_EQ(MongoSession(pool_, std::string(), false).database(), "test");
}

TEST_F(MongoSessionTest, InsertsFindsAndCounts) {
    const std::string inserted = said("db.people.insertOne({name: 'ann', age: 31})");
    EXPECT_TRUE(inserted.starts_with("insertedId: ObjectId('")) << inserted;
    EXPECT_EQ(
        said("db.people.insertMany([{name: 'bob', age: 25}, {name: 'cy'}, {name: 'di', age: 40}])"),
        "Inserted 3 documents");
    EXPECT_EQ(said("db.people.insertMany([{name: 'ed'}])"), "Inserted 1 document");

    // Five documents match and the cap is 3, so the sorted page holds ann, bob and cy and is
    // marked truncated. Sorting makes row 2 certain to be cy, the one on the page without an age.
    auto found = run("db.people.find({}, {_id: 0}).sort({name: 1})", 3);
    const auto& page = rows(found);
    EXPECT_EQ(column_names(page), (std::vector<std::string>{"name", "age"}));
    ASSERT_EQ(page.row_count(), 3u);
    EXPECT_TRUE(page.truncated);
    EXPECT_TRUE(page.origins.empty());  // no _id: not editable
    EXPECT_EQ(page.cell(2, 0), CellValue::from_text("cy"));
    EXPECT_EQ(page.cell(2, 1), CellValue::from_bson(""));  // a missing field, not a null

    auto one = run("db.people.findOne({name: 'bob'})");
    const auto& single = rows(one);
    ASSERT_EQ(single.row_count(), 1u);
    // Here _id is part of the result, so the column knows its origin, and the origin's table is
    // the collection name.
    ASSERT_FALSE(single.origins.empty());
    EXPECT_EQ(single.origins.front()->table, "people");

    // Only ann (31) and di (40) are over 30; documents without an age do not match the comparison.
    EXPECT_EQ(rows(run("db.people.find({age: {$gt: 30}}).count()")).cell(0, 0),
              CellValue::from_int(2));
    EXPECT_EQ(rows(run("db.people.countDocuments()")).cell(0, 0), CellValue::from_int(5));
    // A negative limit acts by its size, so -2 gives two rows, while a negative skip passes over
    // nothing and all five come back.
    EXPECT_EQ(rows(run("db.people.find().limit(-2)")).row_count(), 2u);
    EXPECT_EQ(rows(run("db.people.find().skip(-3)")).row_count(), 5u);
    // The ages are 31, 25 and 40, so a cap of 2 cuts the list and must set truncated. The single
    // column takes the name of the field asked for.
    const auto distinct_result = run("db.people.distinct('age')", 2);
    const auto& distinct = rows(distinct_result);
    EXPECT_EQ(column_names(distinct), std::vector<std::string>{"age"});
    EXPECT_EQ(distinct.row_count(), 2u);
    EXPECT_TRUE(distinct.truncated);
    const auto grouped_result =
        run("db.people.aggregate([{$match: {age: {$gte: 30}}}, {$project: {_id: 0, name: 1}}])");
    const auto& grouped = rows(grouped_result);
    EXPECT_EQ(grouped.row_count(), 2u);
}

// Each statement is well-formed enough to be recognised but carries a wrong or missing argument,
// and the exact text of the error is part of what is checked.
TEST_F(MongoSessionTest, ArgumentErrorsSendNothing) {
    struct Case {
        const char* statement;
        const char* error;
    };
    const Case cases[] = {
        {"db.c.insertOne()", "Query failed: insertOne requires a document { ... }"},
        {"db.c.insertMany({a: 1})",
         "Query failed: insertMany requires an array of documents [ ... ]"},
        {"db.c.insertMany([{a: 1}, 2])",
         "Query failed: Each item in insertMany must be a document"},
        {"db.c.replaceOne({a: 1})",
         "Query failed: replacement document requires a document { ... }"},
        {"db.c.updateOne({a: 1})",
         "Query failed: Update document { $set: ... } or pipeline required"},
        {"db.c.deleteOne()", "Query failed: filter requires a document { ... }"},
        {"db.c.find().skip(2.5)", "Query failed: skip requires an integer"},
        {"db.c.insertOne({a: 1}).limit('x')", "Query failed: limit requires an integer"},
        {"db.c.find().hint(5)", "Query failed: hint requires an index name or key document"},
        {"db.c.find('x')", "Query failed: filter requires a document { ... }"},
        {"db.c.bulkWrite([])",
         "Query failed: bulkWrite is not yet supported; please split into multiple statements"},
        {"db.c.distinct(5).explain()", "Query failed: distinct requires a field name"},
        {"db.c.insertOne({}).explain()", "Query failed: 'insertOne' does not support explain"},
        {"db.runCommand()", "Query failed: runCommand requires a document { ... }"},
        {"db.createView('v')", "Query failed: Usage: createView(name, viewOn, [pipeline])"},
        {"db.createCollection('c', 5)",
         "Query failed: createCollection options requires a document { ... }"},
    };
    // Checks on chained calls must also come before the write: insertOne({a: 1}).limit('x') has a
    // valid document, and had it been sent before limit was looked at, the collection would not be
    // empty below.
    for (const auto& c : cases) EXPECT_EQ(refused(c.statement), c.error) << c.statement;
    EXPECT_TRUE(stored("c").empty());
    EXPECT_EQ(execute_with_params_error(), "MongoDB query parameters");
}

TEST_F(MongoSessionTest, UpdatesReplacesAndDeletesSayWhatTheyDid) {
    insert("c", {R"({"k": 1, "n": 1})", R"({"k": 2, "n": 1})"});
    EXPECT_EQ(said("db.c.updateMany({n: 1}, {$set: {m: 2}})"), "Matched 2 documents, 2 modified");
    // Only the boolean true turns upsert on. With upsert: 1 nothing is inserted, which is why the
    // same filter still matches 0 documents in the next statement, where true does insert.
    EXPECT_EQ(said("db.c.updateOne({k: 9}, {$set: {m: 1}}, {upsert: 1})"),
              "Matched 0 documents, 0 modified");
    const auto upserted = said("db.c.updateOne({k: 9}, {$set: {m: 1}}, {upsert: true})");
    EXPECT_TRUE(upserted.starts_with("Matched 0 documents, 0 modified, upsertedId: ")) << upserted;
    EXPECT_EQ(said("db.c.replaceOne({k: 1}, {k: 1, r: true})"), "Matched 1 document, 1 replaced");
    EXPECT_EQ(said("db.c.deleteOne({k: 2})"), "Deleted 1 document");
    // Two documents remain: the replaced k: 1 and the one upserted for k: 9. Changing a step above
    // changes this count.
    EXPECT_EQ(said("db.c.deleteMany({})"), "Deleted 2 documents");
    EXPECT_EQ(said("db.c.drop()"), "Collection 'c' dropped");
}

// An update pipeline keeps its array form even when every stage is dropped or none is given: sent
// as a document, an empty one would replace the matched document with nothing.
// An update document without operators would go to the server as a replacement; the shell's update
// methods refuse it instead of emptying or overwriting what they match.
TEST_F(MongoSessionTest, UpdateDocumentsWithoutOperatorsAreRefused) {
    insert("c", {R"({"k": 1, "keep": "x"})"});
    // Covers an empty document, a plain replacement, and a mix in which one key has an operator
    // and the other does not; a single key without an operator is enough for a refusal.
    for (const auto* statement :
         {"db.c.updateOne({k: 1}, {})", "db.c.updateMany({}, {})",
          "db.c.findOneAndUpdate({k: 1}, {})", "db.c.findOneAndUpdate({k: 1}, {k: 1})",
          "db.c.updateOne({k: 1}, {$set: {a: 1}, k: 2})"}) {
        EXPECT_EQ(refused(statement),
                  "Query failed: Update document { $set: ... } or pipeline required")
            << statement;
    }
    // The document still has its field, so no statement in the list got through as a replacement.
    EXPECT_EQ(rows(run("db.c.find({keep: 'x'})")).row_count(), 1u);
}

TEST_F(MongoSessionTest, AnEmptyUpdatePipelineReplacesNothing) {
    insert("c", {R"({"k": 1, "keep": "x"})", R"({"k": 2, "keep": "x"})"});
    // Besides the empty array, [5] holds a stage that is not a document; dropping it must leave an
    // empty pipeline and not turn the update into an empty document.
    for (const auto* statement : {"db.c.updateOne({k: 1}, [])", "db.c.updateMany({}, [5])",
                                  "db.c.findOneAndUpdate({k: 1}, [])"}) {
        // A server may refuse an empty pipeline; it must not replace.
        const auto outcome = run(statement);
        // Whether the statement ran or failed is left open and only shown on failure. What counts
        // is that both documents still have keep: a replacement by an empty document would bring
        // the count to 1 or 0.
        EXPECT_EQ(rows(run("db.c.find({keep: 'x'})")).row_count(), 2u)
            << statement << ": " << (outcome ? "ran" : outcome.error().display());
    }
}

// An ordered insertMany that stops at a failing document has written those before it: the error
// says how many, and {ordered: false} goes on past it.
TEST_F(MongoSessionTest, InsertManyReportsWhatWasWrittenBeforeAnError) {
    // The seeded _id ending in ff is the duplicate on which both inserts below fail, each time at
    // the second of three documents.
    insert("c", {R"({"_id": {"$oid": "0000000000000000000000ff"}})"});
    const auto error = refused(
        "db.c.insertMany([{_id: ObjectId('0000000000000000000000a1')}, {_id: "
        "ObjectId('0000000000000000000000ff')}, "
        "{_id: ObjectId('0000000000000000000000b2')}])");
    EXPECT_NE(error.find("1 of 3 documents were inserted before the error"), std::string::npos)
        << error;
    // The seed and a1 are stored; b2 stood after the failure and was not tried.
    EXPECT_EQ(stored("c").size(), 2u);
    const auto unordered = refused(
        "db.c.insertMany([{_id: ObjectId('0000000000000000000000c3')}, {_id: "
        "ObjectId('0000000000000000000000ff')}, "
        "{_id: ObjectId('0000000000000000000000d4')}], {ordered: false})");
    // Unordered, c3 and d4 are both written around the duplicate, so the count is 2 of 3 and the
    // collection grows from 2 to 4.
    EXPECT_NE(unordered.find("2 of 3 documents were inserted before the error"), std::string::npos)
        << unordered;
    EXPECT_EQ(stored("c").size(), 4u);
}

// findOneAndUpdate with a sort changes the document the sort picks, not an arbitrary match.
TEST_F(MongoSessionTest, FindAndModifyHonoursSortProjectionAndReturnChoice) {
    // The wanted document is second in insertion order and has the highest rank, so sorting by
    // rank descending picks b, while taking the first match would give a.
    insert("c", {R"({"k": "a", "rank": 2, "n": 0})", R"({"k": "b", "rank": 9, "n": 0})",
                 R"({"k": "c", "rank": 5, "n": 0})"});
    auto before =
        run("db.c.findOneAndUpdate({}, {$inc: {n: 1}}, {sort: {rank: -1}, projection: {_id: 0, k: "
            "1, n: 1}})");
    const auto& old_row = rows(before);
    ASSERT_EQ(old_row.row_count(), 1u);
    EXPECT_EQ(column_names(old_row), (std::vector<std::string>{"k", "n"}));
    EXPECT_EQ(old_row.cell(0, 0), CellValue::from_text("b"));
    // Without a return option the row shows the document as it was before the change: n reads 0
    // although it is now 1.
    EXPECT_EQ(old_row.cell(0, 1), CellValue::from_int(0));
    auto after = run("db.c.findOneAndUpdate({k: 'b'}, {$inc: {n: 1}}, {returnDocument: 'after'})");
    EXPECT_EQ(rows(after).cell(0, column_index(rows(after), "n")), CellValue::from_int(2));
    // The value is case-sensitive. 'After' does not ask for the new document, so the row shows 2
    // while the stored n becomes 3, which is where the loop below starts.
    auto capital =
        run("db.c.findOneAndUpdate({k: 'b'}, {$inc: {n: 1}}, {returnDocument: 'After'})");
    EXPECT_EQ(rows(capital).cell(0, column_index(rows(capital), "n")), CellValue::from_int(2));
    // returnDocument: 'after' or returnNewDocument: true, whichever is given, asks for the change.
    const struct {
        const char* options;
        bool changed;
    } choices[] = {
        {"{returnNewDocument: true}", true},
        {"{returnDocument: 'before', returnNewDocument: true}", true},
        {"{returnDocument: 'after', returnNewDocument: false}", true},
        {"{returnDocument: 'After', returnNewDocument: false}", false},
        {"{returnNewDocument: 1}", false},
    };
    std::int64_t n = 3;
    for (const auto& choice : choices) {
        auto returned = run(fmt::format("db.c.findOneAndUpdate({{k: 'b'}}, {{$inc: {{n: 1}}}}, {})",
                                        choice.options));
        // Every round increments the stored n whatever it returns. The first round stores and
        // returns 4; the fourth, with 'After', stores 7 and returns 6.
        ++n;
        EXPECT_EQ(rows(returned).cell(0, column_index(rows(returned), "n")),
                  CellValue::from_int(choice.changed ? n : n - 1))
            << choice.options;
    }
    auto replaced =
        run("db.c.findOneAndReplace({k: 'b'}, {k: 'b', n: 100}, {returnDocument: 'before', "
            "returnNewDocument: true})");
    EXPECT_EQ(rows(replaced).cell(0, column_index(rows(replaced), "n")), CellValue::from_int(100));
    // No match is an ordinary result with zero rows, not an error.
    auto deleted = run("db.c.findOneAndDelete({k: 'zzz'})");
    EXPECT_EQ(rows(deleted).row_count(), 0u);
}

// Write options are passed on, never dropped: one the client cannot send is refused by name.
TEST_F(MongoSessionTest, WriteOptionsAreSentOrRefusedByName) {
    // Had the refused deleteOne below been sent with its option dropped, this document would be
    // gone and the final count would be 0.
    insert("c", {R"({"k": 1, "list": [1, 2]})"});
    EXPECT_EQ(said("db.c.updateOne({k: 1}, {$set: {m: 1}}, {hint: {_id: 1}})"),
              "Matched 1 document, 1 modified");
    EXPECT_EQ(refused("db.c.updateOne({k: 1}, {$set: {m: 2}}, {frobnicate: 1})"),
              "Query failed: updateOne does not take the option 'frobnicate'");
    EXPECT_EQ(refused("db.c.deleteOne({k: 1}, {frobnicate: 1})"),
              "Query failed: deleteOne does not take the option 'frobnicate'");
    // A near miss of a real option must not be ignored: without its sort, findOneAndUpdate could
    // change a different document than the user meant.
    EXPECT_EQ(refused("db.c.findOneAndUpdate({k: 1}, {$set: {m: 2}}, {sorted: {k: 1}})"),
              "Query failed: findOneAndUpdate does not take the option 'sorted'");
    EXPECT_EQ(stored("c").size(), 1u);
}

// A name that is not given is built from each key and its direction, so {a: 1, b: -1} becomes
// a_1_b_-1; a name in the options takes its place.
TEST_F(MongoSessionTest, IndexMethods) {
    insert("c", {R"({"a": 1})"});
    EXPECT_EQ(rows(run("db.c.createIndex({a: 1, b: -1})")).cell(0, 0),
              CellValue::from_text("a_1_b_-1"));
    EXPECT_EQ(rows(run("db.c.createIndex({a: 1}, {name: 'mine'})")).cell(0, 0),
              CellValue::from_text("mine"));
    // The count is a lower bound because the server's own index on _id is listed beside the two
    // created here.
    EXPECT_GE(rows(run("db.c.getIndexes()")).row_count(), 2u);
    EXPECT_EQ(said("db.c.dropIndex('mine')"), "Indexes dropped");
    EXPECT_EQ(said("db.c.createIndexes([{key: {z: 1}, name: 'z_1'}, {key: {y: 1}, name: 'y_1'}])"),
              "Created 2 indexes");
    EXPECT_EQ(said("db.c.renameCollection('d')"), "Renamed to 'd'");
}

TEST_F(MongoSessionTest, ListingsAnswerDocuments) {
    // A database and its collection exist only once something is stored, so both listings depend
    // on this insert.
    insert("first", {R"({"x": 1})"});
    const auto collections_result = run("show collections");
    const auto& collections = rows(collections_result);
    EXPECT_EQ(column_names(collections), (std::vector<std::string>{"name", "type"}));
    EXPECT_EQ(collections.cell(0, 1), CellValue::from_text("collection"));
    EXPECT_EQ(column_names(rows(run("db.getCollectionNames()"))), std::vector<std::string>{"name"});
    const auto databases_result = run("show dbs");
    const auto& databases = rows(databases_result);
    EXPECT_GE(databases.row_count(), 1u);
    // The row cap holds for listings as well as for queries.
    EXPECT_EQ(rows(run("show dbs", 1)).row_count(), 1u);
}

TEST_F(MongoSessionTest, ReadOnlySessionRefusesWritesBeforeSending) {
    // Must come before the first run(), which builds the session with this flag.
    read_only_ = true;
    EXPECT_EQ(refused("db.c.insertOne({a: 1})"),
              "Query failed: Read-only connection cannot execute writes or schema changes");
    EXPECT_EQ(refused("db.dropDatabase()"),
              "Query failed: Read-only connection cannot execute writes or schema changes");
    // Reads still work on a read-only session, even on a collection that was never created.
    EXPECT_TRUE(run("db.c.find()"));
    EXPECT_TRUE(stored("c").empty());
}

// The peer cannot explain, list operations or kill them: a real server's answers, scripted.
TEST(MongoSessionScripted, ExplainSendsTheCommandOfTheStatement) {
    // The reply holds only what the session needs to show a plan: explain answers a document,
    // which becomes one row.
    ScriptedServer server(R"({"replies": [{"command": "explain",
        "reply": {"ok": 1, "queryPlanner": {"winningPlan": {"stage": "COLLSCAN"}}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool) << pool.error().display();
    // The session is read-only, so this also shows that explaining a find is not taken for a
    // write.
    MongoSession session(*pool, std::string("shop"), true);
    auto result = session.execute("db.c.find({a: 1}).sort({b: -1}).limit(2).explain()", {});
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_NE(result->first_rows(), nullptr);
    EXPECT_EQ(result->first_rows()->row_count(), 1u);
    const auto sent = server.commands_with("explain");
    ASSERT_EQ(sent.size(), 1u);
    // The chained sort and limit must appear inside the explained command. Left out, the server
    // would plan a different query than the one the user wrote.
    EXPECT_NE(sent[0].find(
                  R"("explain": {"find": "c", "filter": {"a": 1}, "sort": {"b": -1}, "limit": 2})"),
              std::string::npos)
        << sent[0];
    EXPECT_NE(sent[0].find(R"("verbosity": "queryPlanner")"), std::string::npos) << sent[0];
}

// Stop finds the statement by its tag and kills it; a user who may not see every operation is
// asked for their own.
TEST(MongoSessionScripted, CancelKillsTheTaggedOperationAndFallsBackToOwnOps) {
    // The find is held open until killOp arrives, so the statement can end only if the cancel gets
    // through. The two currentOp replies are used in turn: the first is refused for lack of
    // rights, the second lists an entry without an opid, which must be passed over, and then
    // operation 77.
    ScriptedServer server(R"({"replies": [
        {"command": "find", "hold_until": "killOp", "reply": {"ok": 0, "code": 11601,
            "codeName": "Interrupted", "errmsg": "operation was interrupted"}},
        {"command": "currentOp", "reply": [
            {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized on admin"},
            {"ok": 1, "inprog": [{"client": "127.0.0.1:1"}, {"opid": 77, "active": true}]}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool) << pool.error().display();
    MongoSession session(*pool, std::string("shop"), false);
    auto handle = session.cancel_handle();
    std::expected<QueryResult, driver::DbError> result;
    // execute() blocks until the held find is answered, so it needs its own thread, and result
    // must not be read before the join.
    std::thread statement([&] { result = session.execute("db.c.find({})", {}); });
    // The cancel has to wait until the server has seen the find; with no statement running,
    // cancel() sends nothing, as the end of this test shows.
    EXPECT_TRUE(server.wait_for_command("\"find\""));
    auto* mongo_handle = dynamic_cast<MongoCancelHandle*>(handle.get());
    ASSERT_NE(mongo_handle, nullptr);
    auto cancelled = mongo_handle->cancel();
    statement.join();
    EXPECT_TRUE(cancelled) << cancelled.error().display();
    ASSERT_FALSE(result);
    // The server's Interrupted error reaches the user as a cancellation, not as a failed query.
    EXPECT_EQ(result.error().display(), "Query cancelled");
    const auto asked = server.commands_with("currentOp");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("\"$all\": true"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("\"$ownOps\": true"), std::string::npos) << asked[1];
    // The tag is matched through the command's comment, so the search is limited to operations
    // this client started.
    EXPECT_NE(asked[1].find("\"command.comment\": \"velmo-"), std::string::npos) << asked[1];
    const auto killed = server.commands_with("killOp");
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_NE(killed[0].find("\"op\": 77"), std::string::npos) << killed[0];
    // Between statements nothing runs: nothing is sent.
    EXPECT_TRUE(mongo_handle->cancel());
    // Still the two requests from the first cancel: the second one succeeded without asking the
    // server.
    EXPECT_EQ(server.commands_with("currentOp").size(), 2u);
}

// A statement run with a time limit tells the server: every read the session sends carries
// maxTimeMS, and a maxTimeMS of the statement itself gives way to it. Without a limit (the query
// tab) nothing is added.
TEST(MongoSessionScripted, ReadsCarryTheTimeLimitAsMaxTimeMS) {
    ScriptedServer server(R"({"replies": [
        {"command": "find", "reply": {"ok": 1, "cursor": {"id": 0, "ns": "shop.c", "firstBatch": []}}},
        {"command": "aggregate", "reply": {"ok": 1, "cursor": {"id": 0, "ns": "shop.c", "firstBatch": []}}},
        {"command": "count", "reply": {"ok": 1, "n": 0}},
        {"command": "distinct", "reply": {"ok": 1, "values": []}},
        {"command": "explain", "reply": {"ok": 1, "queryPlanner": {}}}]})");
    ASSERT_TRUE(server.running());
    auto pool = ClientPool::connect(test::options_for(server.uri()));
    ASSERT_TRUE(pool) << pool.error().display();
    MongoSession session(*pool, std::string("shop"), true);
    driver::RunOptions limited;
    limited.time_limit = std::chrono::milliseconds(2500);
    struct Case {
        const char* statement;
        const char* command;  // the name the server sees
    };
    // The command the server sees can differ from the method typed: count() on a find and
    // countDocuments go out as aggregate, and only estimatedDocumentCount uses count. The cases
    // with 999999999 give their own maxTimeMS, which must be replaced by 2500.
    const Case cases[] = {
        {"db.c.find({name: {$regex: '^(a+)+$'}})", "find"},
        {"db.c.findOne({a: 1})", "find"},
        {"db.c.find({a: 1}).maxTimeMS(999999999)", "find"},
        {"db.c.find({a: 1}).count()", "aggregate"},
        {"db.c.countDocuments({a: 1}, {maxTimeMS: 999999999})", "aggregate"},
        {"db.c.estimatedDocumentCount()", "count"},
        {"db.c.distinct('a', {b: 1})", "distinct"},
        {"db.c.aggregate([{$match: {a: 1}}])", "aggregate"},
        {"db.runCommand({find: 'c', filter: {}})", "find"},
        {"db.runCommand({count: 'c', maxTimeMS: 999999999})", "count"},
        {"db.c.find({a: 1}).explain()", "explain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Comparing with the earlier number of commands proves that this statement sent something;
        // otherwise the last command could be one left from the previous case.
        const auto before = server.commands().size();
        auto result = session.execute(c.statement, limited);
        ASSERT_TRUE(result) << result.error().display();
        const auto sent = server.commands();
        ASSERT_GT(sent.size(), before);
        const auto& last = sent.back();
        // The command name is the first key of the document, so a prefix test tells a find from an
        // explain that contains one.
        EXPECT_TRUE(last.starts_with(std::string("{\"") + c.command + "\"")) << last;
        // One maxTimeMS, the limit's.
        const auto at = last.find("\"maxTimeMS\"");
        ASSERT_NE(at, std::string::npos) << last;
        // BSON allows a repeated key, so adding the limit beside the statement's own value would
        // go unnoticed unless a second occurrence is searched for.
        EXPECT_EQ(last.find("\"maxTimeMS\"", at + 1), std::string::npos) << last;
        EXPECT_NE(last.find("\"maxTimeMS\": 2500"), std::string::npos) << last;
    }
    const auto before = server.commands().size();
    // The same session runs again with default options, which shows that the limit belongs to one
    // call and does not stick to the session.
    ASSERT_TRUE(session.execute("db.c.find({a: 1})", {}));
    ASSERT_GT(server.commands().size(), before);
    EXPECT_EQ(server.commands().back().find("maxTimeMS"), std::string::npos)
        << server.commands().back();
}

}  // namespace
}  // namespace velmo::db::mongo::session
