// run_command on the MongoDB peer through the router: reads answer rows at once, writes become
// proposals, and refused statements change nothing on the server.

#include <unistd.h>

#include "mcp/read_tools/read_tools_fixture.h"
#include "servers/test_servers.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;

// Three connections lead to the same server: "docs" may propose writes, "docs_ro" may only read,
// and both default to the test's own database, while "bare" is read-only and has no default. Tests
// speak to them through the tool; the driver is a second way in, for preparing and clearing data
// without leaving a trace in the history.
class MongoCommands : public ReadToolsTest {
  protected:
    // The order matters: the server's address goes into the records, and the records must be saved
    // before "docs" can be looked up and opened.
    void SetUp() override {
        VELMO_REQUIRE_SERVER(m, test_servers::mongo());
        // The process id keeps test processes that run at once on one server apart: process 4321
        // works in "ai_4321".
        database = "ai_" + std::to_string(::getpid());
        for (auto [id, access] : {std::pair{"docs", AiAccess::ProposeWrites},
                                  std::pair{"docs_ro", AiAccess::ReadOnly}}) {
            auto r = record(id, DbKind::MongoDb, access);
            r.host = m.host;
            r.port = static_cast<std::uint16_t>(m.port);
            r.database = database;
            save(r);
        }
        // The database is left unset on purpose, so that a call on this connection has to name
        // one.
        auto bare = record("bare", DbKind::MongoDb, AiAccess::ReadOnly);
        bare.host = m.host;
        bare.port = static_cast<std::uint16_t>(m.port);
        save(bare);
        auto opened =
            capability::open_driver(*manager, *capability::find_ai_connection(*manager, "docs"));
        // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body but still
        // runs TearDown, with the driver not yet set.
        ASSERT_TRUE(opened) << opened.error().message;
        driver = *opened;
        (void)driver->execute(database, "db.items.drop()", 10);
        // These three rows are the baseline that the tests measure against. The collection is
        // dropped just before, because rows left with the same _id would make this insert fail;
        // the drop's own result is ignored, as there may be nothing to drop.
        run_admin(
            "db.items.insertMany([{_id: 1, name: 'a'}, {_id: 2, name: 'b'}, {_id: 3, name: 'c'}])");
    }
    // Runs even when SetUp stopped early, hence the test for a driver. The result is ignored
    // because a test may have left nothing to drop.
    void TearDown() override {
        if (driver) (void)driver->execute(database, "db.items.drop()", 10);
    }
    // Runs a statement straight on the driver, so it takes effect at once instead of becoming a
    // proposal. The ASSERT inside returns from this helper only: the calling test is marked as
    // failed but goes on.
    void run_admin(const std::string& text) {
        auto result = driver->execute(database, text, 10);
        ASSERT_TRUE(result) << text << ": " << result.error().display();
    }
    // Counts the items through the tool, giving "[[3]]" for one row with one column while the
    // baseline is untouched. An error's text is returned instead, so that a failed comparison
    // shows it. The count is itself a read that enters the history, so a test must check
    // recorded() or history before it calls this.
    std::string count() {
        const auto answer = command("docs_ro", "db.items.countDocuments({})");
        return answer.is_error ? answer.text : compact_json(answer.value["rows"]);
    }
    // Without db the "database" argument is left out and the connection's default applies. An
    // empty string is not the same: it is sent as an empty argument.
    ToolAnswer command(const std::string& id, const std::string& text,
                       std::optional<std::string> db = std::nullopt) {
        Json arguments{{"connection_id", id}, {"command", text}};
        if (db) arguments["database"] = *db;
        return call("run_command", arguments);
    }

    std::string database;
    storage::DriverHandle driver;
};

TEST_F(MongoCommands, ReadsAnswerRowsInTheConnectionsDatabase) {
    auto answer = command("docs", "db.items.find({name: {$in: ['b', 'c']}})");
    ASSERT_FALSE(answer.is_error) << answer.text;
    // The filter names 'b' and 'c', so two of the three rows come back.
    EXPECT_EQ(answer.value["returned_rows"], 2);
    EXPECT_NE(answer.text.find("\"b\""), std::string::npos) << answer.text;
    answer = command("docs_ro", "db.runCommand({ping: 1})");
    EXPECT_FALSE(answer.is_error) << answer.text;
    // With an empty argument and no default there is no database to run in, so the call is
    // refused.
    EXPECT_EQ(command("bare", "db.items.find({})", "").text,
              "INVALID_ARGUMENT: database is required: this connection has no default database.");
    // The same connection and statement work once the database is given, which shows that only its
    // absence was refused.
    answer = command("bare", "db.items.find({})", database);
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["returned_rows"], 3);
    // Each read that ran is in the history; the one without a database never was judged.
    using Entry = std::tuple<std::string, std::string, bool>;
    // Entries stand in the order of the calls, and the flag is true for a statement that ran. The
    // last one carries the database passed as an argument, since "bare" has none of its own.
    EXPECT_EQ(recorded(),
              (std::vector<Entry>{{database, "db.items.find({name: {$in: ['b', 'c']}})", true},
                                  {database, "db.runCommand({ping: 1})", true},
                                  {database, "db.items.find({})", true}}));
}

// Documents need not share their fields: a field a document lacks reads as null in its row, never
// as an empty text the document does not hold.
TEST_F(MongoCommands, AFieldADocumentLacksReadsAsNull) {
    // The first document holds an empty note and the second has no note at all, so the two cases
    // must come out differently in the same column.
    run_admin("db.sparse.insertMany([{name: 'full', note: '', tags: ['x']}, {name: 'bare'}])");
    // The _id is left out of the result because the documents are inserted without one, and a
    // generated value would differ on each run. The collection is dropped before the checks, so a
    // failing ASSERT does not leave it behind.
    const auto answer = command("docs", "db.sparse.find({}, {_id: 0})");
    (void)driver->execute(database, "db.sparse.drop()", 10);
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(compact_json(answer.value["columns"]), R"(["name","note","tags"])");
    // The empty note stays "" while the missing note and tags are null. An array comes back as one
    // text in the shell's notation, not as a JSON array.
    EXPECT_EQ(compact_json(answer.value["rows"]), R"([["full","","[ 'x' ]"],["bare",null,null]])");
}

TEST_F(MongoCommands, WritesBecomeProposals) {
    auto answer = command("docs", "db.items.deleteOne({_id: 1})");
    ASSERT_FALSE(answer.is_error) << answer.text;
    answer = command("docs", "db.items.deleteMany({})");
    ASSERT_FALSE(answer.is_error) << answer.text;
    // The elements are read by index below, so the test has to stop here if there are fewer than
    // two.
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[0].kind, tools::ChangeKind::MongoStatement);
    // The proposal must carry the statement exactly as it was sent.
    EXPECT_EQ(submitted[0].statements, std::vector<std::string>{"db.items.deleteOne({_id: 1})"});
    EXPECT_EQ(submitted[0].database, database);
    EXPECT_FALSE(submitted[0].dangerous);
    EXPECT_TRUE(submitted[1].dangerous);
    // A proposal has not run, so it leaves no entry. This is checked before count(), whose own
    // read would add one.
    EXPECT_TRUE(history.empty());
    // Both deletes match existing rows, so three rows left means that neither was carried out.
    EXPECT_EQ(count(), "[[3]]");
}

// Only a name the server looks a collection up by is taken for the credentials' collection: data
// that equals its namespace, and a collection of the user's whose name ends like it, are data.
TEST_F(MongoCommands, DataNamingTheCredentialsCollectionIsNoReadOfIt) {
    // Both documents are put in through the driver because the tool would only turn the inserts
    // into proposals, and the reads below need something to find.
    run_admin("db.audit.insertOne({ns: 'admin.system.users', op: 'u'})");
    run_admin("db.getCollection('my.system.users').insertOne({_id: 1})");
    for (const std::string text :
         {"db.audit.find({ns: 'admin.system.users'}, {_id: 0})",
          "db.audit.aggregate([{$match: {ns: {$in: ['admin.system.users', 'system.keys']}}}])",
          "db.runCommand({count: 'audit', query: {ns: 'admin.system.users'}})",
          "db.getCollection('my.system.users').find()"}) {
        const auto answer = command("docs_ro", text);
        EXPECT_FALSE(answer.is_error) << text << " -> " << answer.text;
        // One row is expected each time: the finds and the aggregate match the single document,
        // and the count answers one row that holds the number. An empty result would mean that the
        // statement passed but its filter or name was altered.
        EXPECT_EQ(answer.value["returned_rows"], 1) << text << " -> " << answer.text;
    }
    // The same holds for a write: the namespace inside the new document is data, so the insert
    // becomes a proposal.
    const auto write = command("docs", "db.audit.insertOne({ns: 'admin.system.users', op: 'i'})");
    EXPECT_FALSE(write.is_error) << write.text;
    EXPECT_EQ(submitted.size(), 1u);
    (void)driver->execute(database, "db.audit.drop()", 10);
    (void)driver->execute(database, "db.getCollection('my.system.users').drop()", 10);
}

// The client library takes database and collection names as C strings: one holding a NUL would
// go out cut short, naming another database or collection. It is refused, for reads and writes.
TEST_F(MongoCommands, ANameHoldingANulIsRefusedNotCut) {
    // The length is given because a string built from a plain literal would end at the leading NUL
    // and add nothing. The name reads "ai_4321", NUL, "admin", and a reader of C strings would see
    // just "ai_4321".
    const std::string cut = database + std::string("\0admin", 6);
    for (const std::string text : {"db.items.find({})", "db.items.deleteMany({})"}) {
        EXPECT_EQ(command("docs", text, cut).text,
                  "INVALID_ARGUMENT: database cannot hold a NUL character.")
            << text;
    }
    for (const std::string text :
         {R"(db.getCollection("items\u0000x").find({}))", R"(db["items\u0000x"].deleteMany({}))",
          R"(db['items\u0000'].countDocuments({}))"}) {
        EXPECT_EQ(command("docs", text).text,
                  "INVALID_ARGUMENT: A collection name cannot hold a NUL character.")
            << text;
    }
    // This connection may propose writes, so an empty list shows that the deleteMany calls were
    // refused before they became proposals.
    EXPECT_TRUE(submitted.empty());
    EXPECT_EQ(count(), "[[3]]");
}

TEST_F(MongoCommands, RefusedStatementsChangeNothing) {
    struct Case {
        std::string id;
        std::string text;
        // Only the start of the message is compared: the code, and as much of the text as tells
        // which check refused.
        std::string starts;
    };
    // The connection is part of each case. Where "docs" is used, the write access it has cannot be
    // the reason for the refusal. Where "docs_ro" sends $out into system.users, the expected code
    // is FORBIDDEN_STATEMENT and not WRITE_NOT_ALLOWED, so the credentials' check must win over
    // the access check.
    const Case cases[] = {
        {"docs", "db.dropDatabase()", "FORBIDDEN_COMMAND: db.dropDatabase() changes the server"},
        {"docs", "db.runCommand({dropDatabase: 1})", "FORBIDDEN_COMMAND: runCommand(dropDatabase)"},
        {"docs", "db.adminCommand({dropDatabase: 1})",
         "FORBIDDEN_COMMAND: adminCommand(dropDatabase)"},
        {"docs", "db.adminCommand({getParameter: '*'})",
         "FORBIDDEN_COMMAND: adminCommand(getParameter)"},
        {"docs", "db.runCommand({delete: 'items', deletes: [{q: {}, limit: 0}]})",
         "FORBIDDEN_COMMAND: runCommand(delete)"},
        {"docs", "db.items.find({$where: 'true'})", "FORBIDDEN_OPERATOR: $where"},
        {"docs", "use admin", "SESSION_STATEMENT: "},
        {"docs", "db.items.find({})\ndb.items.drop()", "MULTIPLE_STATEMENTS: "},
        {"docs_ro", "db.items.deleteMany({})", "WRITE_NOT_ALLOWED: "},
        {"docs_ro", "db.items.drop()", "WRITE_NOT_ALLOWED: "},
        {"docs_ro", "db.items.aggregate([{$out: 'items'}])", "WRITE_NOT_ALLOWED: "},
        // The shell takes the stages as separate arguments too.
        {"docs_ro", "db.items.aggregate({$out: 'items'})", "WRITE_NOT_ALLOWED: "},
        {"docs_ro", "db.items.aggregate({$match: {}}, {$merge: {into: 'items'}})",
         "WRITE_NOT_ALLOWED: "},
        {"docs_ro", "db.items.insertOne({_id: 9})", "WRITE_NOT_ALLOWED: "},
        // The collections that hold credentials, read or written however they are named.
        {"docs_ro", "db.getCollection('system.users').find()",
         "FORBIDDEN_STATEMENT: reading password hashes and stored credentials (system.users)"},
        {"docs_ro", "db.runCommand({find: 'system.users'})", "FORBIDDEN_STATEMENT: "},
        {"docs_ro",
         "db.items.aggregate([{$lookup: {from: 'system.users', localField: 'name', "
         "foreignField: 'user', as: 'u'}}])",
         "FORBIDDEN_STATEMENT: "},
        {"docs_ro", "db.items.aggregate([{$unionWith: {coll: 'system.keys', pipeline: []}}])",
         "FORBIDDEN_STATEMENT: "},
        {"docs", "db.getCollection('system.users').insertOne({_id: 'admin.ai', user: 'ai'})",
         "FORBIDDEN_STATEMENT: "},
        {"docs_ro", "db.items.aggregate([{$out: {db: 'admin', coll: 'system.users'}}])",
         "FORBIDDEN_STATEMENT: "},
        {"docs", "db.items.aggregate([{$merge: {into: {db: 'admin', coll: 'system.keys'}}}])",
         "FORBIDDEN_STATEMENT: "},
        {"docs_ro",
         "db.items.aggregate([{$facet: {u: [{$graphLookup: {from: 'system.users', startWith: "
         "'$name', connectFromField: 'a', connectToField: 'b', as: 'g'}}]}}])",
         "FORBIDDEN_STATEMENT: "},
        {"docs_ro", "db.runCommand({explain: {find: 'system.users'}})", "FORBIDDEN_STATEMENT: "},
        {"docs_ro", "db.runCommand({dataSize: 'admin.system.users'})", "FORBIDDEN_STATEMENT: "},
        // The copies an upgrade of the users' schema leaves hold the same hashes.
        {"docs_ro", "db.getCollection('system.backup_users').find()",
         "FORBIDDEN_STATEMENT: reading password hashes and stored credentials "
         "(system.backup_users)"},
        {"docs_ro", "db['system.new_users'].find()", "FORBIDDEN_STATEMENT: "},
        // The server looks a collection up by UUID too, and listCollections gives the UUIDs.
        {"docs_ro", "db.runCommand({find: UUID('00112233-4455-6677-8899-aabbccddeeff')})",
         "FORBIDDEN_COMMAND: runCommand(find) names its collection by other than its name"},
        {"docs_ro", "db.runCommand({count: UUID('00112233-4455-6677-8899-aabbccddeeff')})",
         "FORBIDDEN_COMMAND: runCommand(count) "},
        {"docs_ro", "db.runCommand({listIndexes: UUID('00112233-4455-6677-8899-aabbccddeeff')})",
         "FORBIDDEN_COMMAND: runCommand(listIndexes) "},
        {"docs_ro",
         "db.runCommand({explain: {find: UUID('00112233-4455-6677-8899-aabbccddeeff')}})",
         "FORBIDDEN_COMMAND: runCommand(explain) "},
        // Renamed onto the credentials' collection, with or without dropping it first.
        {"docs", "db.items.renameCollection('system.users')",
         "FORBIDDEN_STATEMENT: reading password hashes and stored credentials (system.users)"},
        {"docs", "db.items.renameCollection('system.users', true)", "FORBIDDEN_STATEMENT: "},
    };
    // Gathers the history the loop should leave behind, in the order of the cases.
    std::vector<std::tuple<std::string, std::string, bool>> refused;
    for (const auto& c : cases) {
        const auto answer = command(c.id, c.text);
        EXPECT_TRUE(answer.is_error) << c.text;
        EXPECT_TRUE(answer.text.starts_with(c.starts)) << c.text << " -> " << answer.text;
        // The flag is false for a refused statement, and the database is the connection's own even
        // where the statement names admin.
        refused.emplace_back(database, c.text, false);
    }
    // Refused statements are recorded too, unlike proposals. The comparison comes before count(),
    // which would add an entry of its own.
    EXPECT_EQ(recorded(), refused);
    EXPECT_TRUE(submitted.empty());
    // Several of the cases would have removed or replaced the items, so the three rows show that
    // none of them reached the collection.
    EXPECT_EQ(count(), "[[3]]");
    // A connection of another kind is refused for its kind, with a message that points to the tool
    // for SQL. It comes last so that this call cannot disturb the history compared above.
    auto lite = record("lite", DbKind::Sqlite, AiAccess::ReadOnly);
    lite.path = folder / "lite.db";
    save(lite);
    EXPECT_EQ(command("lite", "db.items.find({})").text,
              "WRONG_KIND: Use run_select for SQL connections.");
}

}  // namespace
}  // namespace velmo::mcp::testing
