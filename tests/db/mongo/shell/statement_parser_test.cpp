/*
 * Checks that one shell statement is parsed into the right form, or refused with the right
 * message. The helper parsed() runs parse_statement and folds both outcomes into one string, using
 * describe() to write a parsed statement back in a fixed spelling. The tables can then compare
 * plain text, and different ways to write the same statement meet in one expected line. A last
 * test looks at the argument values themselves, beneath that text.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/mongo/shell/statement.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::shell {
namespace {

// A parsed statement written back in one line, so that a table can say what was understood.
std::string describe(const ShellStatement& statement) {
    // The separator goes in front of a value once something has been written, so an empty list
    // gives an empty string and two values give `1, 2`.
    const auto arguments = [](const std::vector<Value>& values) {
        std::string out;
        for (const auto& v : values) {
            if (!out.empty()) out += ", ";
            out += format_value(v);
        }
        return out;
    };
    // The forms are tried in turn, as() giving a null pointer for a form the statement does not
    // have. `show databases` and `show dbs` end in the same text here, as do `show tables` and
    // `show collections`.
    if (const auto* use = statement.as<ShellStatement::Use>()) return "use " + use->database;
    if (statement.as<ShellStatement::ShowDatabases>()) return "show dbs";
    if (statement.as<ShellStatement::ShowCollections>()) return "show collections";
    if (const auto* call = statement.as<ShellStatement::DatabaseCall>())
        return "db." + call->method + "(" + arguments(call->arguments) + ")";
    // What is left is taken to be a collection call and dereferenced without a test, so a new
    // statement form needs its own branch above this line.
    const auto& call = *statement.as<ShellStatement::CollectionCall>();
    // The brackets keep the collection name apart from the methods. `db['order-items'].find()` and
    // `db.getCollection('order-items').find()` both become `[order-items].find()`, which shows
    // that the spelling of the access leaves no trace in the result.
    std::string out =
        "[" + call.collection + "]." + call.method + "(" + arguments(call.arguments) + ")";
    for (const auto& chained : call.chain)
        out += "." + chained.method + "(" + arguments(chained.arguments) + ")";
    return out;
}

// An "error: " prefix marks a refusal, so a refused statement cannot pass for a parsed one in the
// comparison.
std::string parsed(std::string_view text) {
    auto statement = parse_statement(text);
    if (!statement) return "error: " + statement.error().message;
    return describe(*statement);
}

TEST(ParseStatement, StatementForms) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // White space and comments may stand between the parts of a statement, and closing semicolons
    // are dropped. A `)` inside a string or a regular expression does not end the argument list,
    // as `find(')')` and `/a)b/` show. The name after `use` may be quoted or bare; a bare one
    // keeps a semicolon in its middle, so `use a;b` names `a;b` while `use sales;` names `sales`.
    const Case cases[] = {
        {"db.users.find({age: {$gt: 30}}).sort({age: -1}).limit(10)",
         "[users].find({ age: { $gt: 30 } }).sort({ age: -1 }).limit(10)"},
        {"db . users . find ()", "[users].find()"},
        {"db./* c */users.find()", "[users].find()"},
        {"db['order-items'].find()", "[order-items].find()"},
        {"db.getCollection('order-items').find()", "[order-items].find()"},
        {"db.getCollection(\"x\") . count()", "[x].count()"},
        {"db.runCommand({ping: 1})", "db.runCommand({ ping: 1 })"},
        {"db.getCollectionNames()", "db.getCollectionNames()"},
        {"db.users.find(')')", "[users].find(')')"},
        {"db.users.find() ;;", "[users].find()"},
        {"db.users.insertOne({a: 1}).limit(1)", "[users].insertOne({ a: 1 }).limit(1)"},
        {"// list users\ndb.users.find()", "[users].find()"},
        {"db.c.find({}, {a: 1},)", "[c].find({}, { a: 1 })"},
        {"db.c.find({re: /a)b/})", "[c].find({ re: /a)b/ })"},
        {"db.c.find()\n  .sort({a: 1})\n  .skip(2)", "[c].find().sort({ a: 1 }).skip(2)"},
        {"db.naïve.find()", "[naïve].find()"},
        {"use sales;", "use sales"},
        {"use 'sales'", "use sales"},
        {"use a;b", "use a;b"},
        {"show dbs", "show dbs"},
        {"show databases", "show dbs"},
        {"show tables", "show collections"},
        {"show collections ;", "show collections"},
        {"show /* x */ dbs", "show dbs"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(ParseStatement, RefusalsNameTheProblem) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // The texts are compared in full, so a reworded message or a method added to a supported list
    // must be changed here too. The closing parenthesis is looked for before the arguments are
    // read: in `find({a: 'x})` the open string swallows it, and the answer is about the
    // parenthesis, not the string. Keywords are matched with their case, so `Show` and `DB` are
    // refused. After `use`, a second word or a comment is refused as well.
    const Case cases[] = {
        {"", "Unrecognized statement: expected db., use, or show"},
        {"42", "Unrecognized statement: expected db., use, or show"},
        {"'db'.x.find()", "Unrecognized statement: expected db., use, or show"},
        {"db.order-items.find()", "Expected collection method, e.g. db.order.find()"},
        {"db['a]b'].find()", "Expected collection name string in db[...]"},
        {"db[42].find()", "Expected collection name string in db[...]"},
        {"db['abc'.find()", "Unclosed `[`"},
        {"db.getCollection(42).find()", "Expected a string argument"},
        {"db.getCollection('a', 'b').find()", "Expected a string argument"},
        {"db.stats().pretty()", "Unexpected trailing content at end of statement"},
        {"db.getCollectionNames", "Expected collection method, e.g. db.getCollectionNames.find()"},
        {"db.users()",
         "Unsupported database method `users`, supported: runCommand, adminCommand, "
         "getCollectionNames, createCollection, createView, dropDatabase, stats"},
        {"db.getSiblingDB('x').c.find()", "getSiblingDB is not supported: use <database> first"},
        {"db.users.findAll()", "Unsupported collection method `findAll`"},
        {"db.users.find().map(x)",
         "Unsupported chained method `map`, supported: sort, limit, skip, projection, project, "
         "hint, "
         "maxTimeMS, batchSize, comment, collation, explain, toArray, pretty, count, itcount"},
        {"db.users.find(", "Unclosed parenthesis"},
        {"db.users.find(])", "Unclosed parenthesis"},
        {"db.users.find({)", "Unclosed parenthesis"},
        {"db.users.find() x", "Unexpected trailing content at end of statement"},
        {"db.users.find()[0]", "Unexpected trailing content at end of statement"},
        {"db.users.find().", "Expected method name after `.`"},
        {"db.users.", "Expected method name"},
        {"db.users.find", "Expected `(`"},
        {"db.", "Expected collection name or method after db."},
        {"db", "Expected .<collection> or .<method>(...) after db"},
        {"db(1)", "Expected .<collection> or .<method>(...) after db"},
        {"use", "Usage: use <database>"},
        {"use ;", "Usage: use <database>"},
        {"use ''", "Usage: use <database>"},
        {"use my db", "Usage: use <database>"},
        {"use sales // main", "Usage: use <database>"},
        {"show users", "Supported commands: show dbs / show collections"},
        {"show", "Supported commands: show dbs / show collections"},
        {"show dbs now", "Unexpected trailing content after show"},
        {"Show dbs",
         "Unsupported `Show`: expected db.<collection>.<method>(...), use, or show (JavaScript "
         "execution not supported)"},
        {"DB.users.find()",
         "Unsupported `DB`: expected db.<collection>.<method>(...), use, or show (JavaScript "
         "execution not supported)"},
        {"const x = 1",
         "Unsupported `const`: expected db.<collection>.<method>(...), use, or show (JavaScript "
         "execution not supported)"},
        // The value reader's message passes through unchanged.
        {"db.c.find({a: 1 2})", "Expected `}`"},
        {"db.c.find({a: 'x})", "Unclosed parenthesis"},
        {"db.c.find(1 2)", "Expected comma between arguments"},
        {"db.c.find(foo)", "Unrecognized value `foo` (strings must be quoted)"},
        {"db.c.find(/* open)", "Unclosed parenthesis"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), "error: " + std::string(c.message)) << c.text;
}

TEST(ParseStatement, ArgumentsAreBsonValues) {
    // The two literals join into one statement with two arguments, a filter and an update.
    auto statement = parse_statement(
        "db.c.updateOne({_id: ObjectId('507f1f77bcf86cd799439011')}, "
        "{$set: {n: NumberLong(5), at: ISODate('2024-01-31')}})");
    // Reading the statement after a failed parse would have no value to work on, so the test stops
    // here and prints the parser's message.
    ASSERT_TRUE(statement) << statement.error().message;
    const auto& call = *statement->as<ShellStatement::CollectionCall>();
    ASSERT_EQ(call.arguments.size(), 2u);
    EXPECT_TRUE(call.arguments[0].is_document());
    // The written form shows the stored types: `NumberLong(5)` comes back as a `Long`, not as a
    // plain 5, and a date without a time has become midnight UTC.
    EXPECT_EQ(format_value(call.arguments[1]),
              "{ $set: { n: Long('5'), at: ISODate('2024-01-31T00:00:00Z') } }");
}

}  // namespace
}  // namespace velmo::db::mongo::shell
