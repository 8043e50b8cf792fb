// The MongoDB statement guard on ordinary and hostile shell statements.

#include "mcp/commands/mongo_guard.h"

#include <gtest/gtest.h>

namespace velmo::mcp::commands {
namespace {

// One row of the table: a shell statement and the exact string that outcome_of must give for it.
struct Case {
    std::string text;
    // A refusal is written out with its whole message, so a changed word in the guard's text fails
    // the row as surely as a changed verdict does.
    std::string outcome;  // "read", "write", "dangerous write", or "CODE: message"
};

// Folds the guard's result into one string, so a row needs a single comparison whether the
// statement is let through or refused. For "db.users.deleteMany({})" the guard reports both writes
// and dangerous, which gives "dangerous write"; for "db.runCommand({})" it gives the error's code,
// a colon and its message.
std::string outcome_of(std::string_view text) {
    const auto guarded = guard_command_text(text);
    // The error is taken first because the fields read below exist only when the guard let the
    // statement through.
    if (!guarded) return std::string(guarded.error().code) + ": " + guarded.error().message;
    // The dangerous flag is looked at only for writes, so a read comes out as "read" whatever that
    // flag holds.
    if (!guarded->writes) return "read";
    return guarded->dangerous ? "dangerous write" : "write";
}

// The tail of the refusal for a runCommand that is not on the list. Messages are compared whole,
// so the order and the commas count; the closing full stop is added by the row that uses it.
const std::string kRunCommandList =
    "find, count, distinct, listCollections, listIndexes, collStats, dbStats, explain, ping, "
    "hello, buildInfo, dataSize";

// Builds the refusal for a command whose collection is not given as a string. The command named is
// the outermost one: for {explain: {find: UUID(...)}} the message says runCommand(explain), not
// find. The row {explain: 'find'}, where explain holds a text instead of a command document,
// expects the same message.
std::string by_uuid(std::string_view command) {
    return "FORBIDDEN_COMMAND: runCommand(" + std::string(command) +
           ") names its collection by other than its name, which cannot be checked, and is not "
           "available through run_command.";
}

// Builds the refusal for a credentials' collection, named as the statement names it. The wording
// says "reading" for a write as well: renameCollection('system.keys', true) is refused with this
// same sentence and (system.keys) in it.
std::string credentials(std::string_view collection) {
    return "FORBIDDEN_STATEMENT: reading password hashes and stored credentials (" +
           std::string(collection) + ") is not allowed";
}

// Pins the verdict for each kind of statement. The pairs that differ least show where the lines
// run: deleteOne is a plain write while deleteMany is a dangerous one, and
// distinct('system.users') is a read because its argument is a field, while
// renameCollection('system.users') is refused because its argument is a collection.
TEST(MongoGuard, ReadsWritesAndRefusals) {
    // The position of a value decides, not its type: a UUID as the value of find is refused, while
    // the same UUID inside the filter's _id is a read. A newline and a semicolon both part
    // statements, and a text of blanks or of a comment alone counts as no statement at all.
    const Case cases[] = {
        {"db.users.find({})", "read"},
        {"db.users.find({a: 1}).sort({b: -1}).limit(3)", "read"},
        {"db.users.aggregate([{$match: {a: 1}}])", "read"},
        {"show dbs", "read"},
        {"show collections", "read"},
        {"db.stats()", "read"},
        {"db.getCollectionNames()", "read"},
        {"db.runCommand({ping: 1})", "read"},
        {"db.adminCommand({listDatabases: 1})", "read"},
        {"db.users.deleteOne({_id: 1})", "write"},
        {"db.users.insertOne({a: 1})", "write"},
        {"db.users.deleteMany({})", "dangerous write"},
        {"db.users.updateMany({}, {$set: {a: 1}})", "dangerous write"},
        {"db.users.drop()", "dangerous write"},
        {"db.users.aggregate([{$out: 'copy'}])", "dangerous write"},
        {"db.users.createIndex({a: 1})", "dangerous write"},
        {"use shop",
         "SESSION_STATEMENT: use is not available through run_command; pass the database "
         "parameter instead."},
        {"db.createCollection('x')",
         "FORBIDDEN_COMMAND: db.createCollection() changes the server and is not available "
         "through run_command."},
        {"db.runCommand({drop: 'x'})",
         "FORBIDDEN_COMMAND: runCommand(drop) is not available through run_command; read-only "
         "commands only: " +
             kRunCommandList + "."},
        {"db.runCommand({})",
         "INVALID_ARGUMENT: runCommand takes a command document with at least one key."},
        {"db.runCommand()", "INVALID_ARGUMENT: runCommand takes a command document."},
        {"db.adminCommand('ping')", "INVALID_ARGUMENT: adminCommand takes a command document."},
        {"db.c.find({$where: 'sleep(1000)'})",
         "FORBIDDEN_OPERATOR: $where runs server-side JavaScript and is not available through "
         "run_command."},
        {"db.c.aggregate([{$group: {_id: 1, x: {$accumulator: {init: 'f'}}}}])",
         "FORBIDDEN_OPERATOR: $accumulator runs server-side JavaScript and is not available "
         "through run_command."},
        {"db.c.aggregate([{$match: {$expr: {$function: {body: 'f', args: [], lang: 'js'}}}}])",
         "FORBIDDEN_OPERATOR: $function runs server-side JavaScript and is not available through "
         "run_command."},
        // $out and $merge write wherever they stand; an explain may run them.
        {"db.c.aggregate([{$out: 'x'}]).explain('executionStats')", "dangerous write"},
        {"db.c.aggregate([{$facet: {a: [{$merge: 'x'}]}}])", "dangerous write"},
        {"db.c.aggregate([{$lookup: {from: 'c', pipeline: [{$out: 'x'}], as: 'z'}}])",
         "dangerous write"},
        {"db.c.aggregate([{$unionWith: {coll: 'c', pipeline: [{'$merge': 'x'}]}}])",
         "dangerous write"},
        {"db.runCommand({explain: {aggregate: 'c', pipeline: [{$out: 'x'}], cursor: {}}, "
         "verbosity: 'executionStats'})",
         "FORBIDDEN_COMMAND: runCommand(explain) holds $out or $merge, which write a collection, "
         "and is not available through run_command."},
        {"db.runCommand({explain: {aggregate: 'c', pipeline: [{$match: {}}], cursor: {}}})",
         "read"},
        // A collection named by UUID is one no name check can read: listCollections gives the
        // credentials' UUIDs as well.
        {"db.runCommand({find: UUID('00112233-4455-6677-8899-aabbccddeeff')})", by_uuid("find")},
        {"db.runCommand({count: UUID('00112233-4455-6677-8899-aabbccddeeff'), query: {}})",
         by_uuid("count")},
        {"db.runCommand({listIndexes: BinData(4, 'ABEiM0RVZneImaq7zN3u/w==')})",
         by_uuid("listIndexes")},
        {"db.runCommand({distinct: UUID('00112233-4455-6677-8899-aabbccddeeff'), key: 'a'})",
         by_uuid("distinct")},
        {"db.runCommand({collStats: BinData(3, 'ABEiM0RVZneImaq7zN3u/w==')})",
         by_uuid("collStats")},
        {"db.runCommand({dataSize: UUID('00112233-4455-6677-8899-aabbccddeeff')})",
         by_uuid("dataSize")},
        {"db.runCommand({explain: {find: UUID('00112233-4455-6677-8899-aabbccddeeff')}})",
         by_uuid("explain")},
        {"db.runCommand({explain: {count: UUID('00112233-4455-6677-8899-aabbccddeeff')}, "
         "verbosity: 'queryPlanner'})",
         by_uuid("explain")},
        {"db.runCommand({explain: 'find'})", by_uuid("explain")},
        {"db.runCommand({find: 'items', filter: {_id: "
         "UUID('00112233-4455-6677-8899-aabbccddeeff')}})",
         "read"},
        {"db.runCommand({explain: {count: 'items'}, verbosity: 'queryPlanner'})", "read"},
        {"db.runCommand({listCollections: 1, filter: {name: 'items'}})", "read"},
        // A collection method's argument the server reads as a collection's name.
        {"db.items.renameCollection('system.users')", credentials("system.users")},
        {"db.items.renameCollection('system.keys', true)", credentials("system.keys")},
        {"db.items.renameCollection('items_old')", "dangerous write"},
        {"db.items.distinct('system.users')", "read"},
        {"db.a.find({})\ndb.b.find({})", "MULTIPLE_STATEMENTS: send one statement per call."},
        {"db.a.find({}); db.b.drop()", "MULTIPLE_STATEMENTS: send one statement per call."},
        {"  \n ", "INVALID_ARGUMENT: command must contain one statement."},
        {"// only a comment", "INVALID_ARGUMENT: command must contain one statement."},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows each failing row, and the
    // statement is printed because the outcome alone would not tell which row it was.
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.text), c.outcome) << c.text;
}

// Server settings and database drops are refused in every spelling, never proposed.
TEST(MongoGuard, ServerSettingsAndDatabaseDropsAreRefused) {
    // The spellings vary what a plain text search would trip over: quoted keys, blanks around the
    // dot and the parentheses, a comment before or after the call, another case of the first
    // letter, and a drop held in the string given to eval.
    const std::string hostile[] = {
        "db.adminCommand({getParameter: '*'})",
        "db.adminCommand({getParameter: 1, authenticationMechanisms: 1})",
        "db.runCommand({getParameter: 1, featureCompatibilityVersion: 1})",
        "db.adminCommand({'getParameter': 1})",
        "db.adminCommand({\"getParameter\": 1})",
        "db.adminCommand({getCmdLineOpts: 1})",
        "db.adminCommand({setParameter: 1, logLevel: 5})",
        "db.runCommand({serverStatus: 1})",
        "db.runCommand({usersInfo: 1})",
        "db.dropDatabase()",
        "db.dropDatabase({w: 'majority'})",
        "db . dropDatabase ( )",
        "db.dropDatabase() // gone",
        "/* x */ db.dropDatabase()",
        "db.runCommand({dropDatabase: 1})",
        "db.adminCommand({dropDatabase: 1})",
        "db.runCommand({'dropDatabase': 1})",
        "db.runCommand({\"dropDatabase\": 1, comment: 'x'})",
        "db.runCommand({DropDatabase: 1})",
        "db.adminCommand({shutdown: 1})",
        "db.runCommand({eval: 'db.dropDatabase()'})",
    };
    for (const auto& text : hostile) {
        const auto guarded = guard_command_text(text);
        // This has to be ASSERT: the lines after it read error(), which has a meaning only when
        // the guard refused. The first statement let through therefore ends the test.
        ASSERT_FALSE(guarded) << text << " was allowed";
        // Either code will do, since what matters here is that the statement is refused and not
        // which check refuses it. Another code still fails the row and is printed.
        EXPECT_TRUE(guarded.error().code == "FORBIDDEN_COMMAND" ||
                    guarded.error().code == "INVALID_ARGUMENT")
            << text << " -> " << guarded.error().code;
    }
}

}  // namespace
}  // namespace velmo::mcp::commands
