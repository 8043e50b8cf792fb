/*
 * Checks the rules that give a parsed MongoDB shell statement its class and its danger flag, and
 * the search for operators that run JavaScript on the server. Small builders put statements
 * together directly from value trees, so no shell text is parsed and a failure points at the rules
 * themselves. One table feeds each statement to both classify_mongo_command and
 * mongo_command_risk, while the second test hands bare values to reject_mongo_js_operators.
 */
#include "db/sql_split/mongo_command_rules.h"

#include <gtest/gtest.h>

namespace velmo::db::sql_split {
namespace {

using C = StatementClass;

// The scalar's content is never set, so an expectation built on it shows that the rule went by the
// key or the shape around it, not by the value.
MongoValue scalar() {
    return MongoValue{MongoScalar{}};
}
// Called without fields it gives the empty document {}, which matters as a filter: deleteMany on
// doc() is dangerous, deleteMany on doc({{"a", scalar()}}) is not. Fields are passed on in the
// order written, and two tests below depend on that order.
MongoValue doc(std::vector<MongoField> fields = {}) {
    return MongoValue{MongoDocument(std::move(fields))};
}
// Makes one array value. An aggregate pipeline can be a single arr of stages or several doc
// arguments side by side, and the table holds both forms.
MongoValue arr(std::vector<MongoValue> elements = {}) {
    return MongoValue{MongoArray(std::move(elements))};
}
// Builds a call on a fixed collection; chain names the methods called on its result, so
// coll("drop", {}, {"explain"}) stands for drop().explain().
ShellStatement coll(std::string method, std::vector<MongoValue> args = {},
                    std::vector<std::string> chain = {}) {
    shell::CollectionCall call{"coll", std::move(method), std::move(args), {}};
    // chain is this function's own copy, so its strings can be moved out. A link is made from its
    // name alone, without arguments.
    for (std::string& name : chain) call.chain.push_back({std::move(name)});
    return call;
}
ShellStatement db(std::string method, std::vector<MongoValue> args = {}) {
    return shell::DatabaseCall{std::move(method), std::move(args)};
}

// One row drives both rule functions. The class and the danger flag are separate answers:
// deleteMany({}) and deleteOne({}) are both Write, yet only the first is dangerous.
struct RuleCase {
    // Names the row in a failure message.
    std::string name;
    ShellStatement statement;
    StatementClass statement_class;
    bool dangerous;
};

// An unmatched method falls back to Write: "Find" is not taken for "find". A database command is
// judged by its first key, so {insert, ping} is Write although ping alone is Read, and runCommand
// with drop is Write where the method drop() is Schema.
TEST(MongoCommandRules, ClassAndDanger) {
    // explain makes drop() and deleteMany({}) Read, but an aggregate holding $out stays Write and
    // only loses its danger flag. The flag also needs $out as a stage of the outer pipeline:
    // inside a $lookup pipeline it is Write without danger. In bulkWrite, a deleteMany or
    // updateMany with an empty or absent filter makes the whole call dangerous.
    const RuleCase cases[] = {
        {"find({})", coll("find", {doc()}), C::Read, false},
        {"countDocuments()", coll("countDocuments"), C::Read, false},
        {"drop().explain()", coll("drop", {}, {"explain"}), C::Read, false},
        {"deleteMany({}).explain()", coll("deleteMany", {doc()}, {"explain"}), C::Read, false},
        {"find().sort()", coll("find", {}, {"sort"}), C::Read, false},
        {"aggregate $match", coll("aggregate", {arr({doc({{"$match", doc()}})})}), C::Read, false},
        {"aggregate $merge",
         coll("aggregate", {arr({doc({{"$match", doc()}}), doc({{"$merge", scalar()}})})}),
         C::Write, false},
        {"aggregate $out",
         coll("aggregate", {arr({doc({{"$match", doc()}}), doc({{"$out", scalar()}})})}), C::Write,
         true},
        {"aggregate stages as arguments $out", coll("aggregate", {doc({{"$out", scalar()}})}),
         C::Write, true},
        {"aggregate stages as arguments $merge",
         coll("aggregate", {doc({{"$match", doc()}}), doc({{"$merge", scalar()}})}), C::Write,
         false},
        {"aggregate stages as arguments $match",
         coll("aggregate", {doc({{"$match", doc()}}), doc()}), C::Read, false},
        {"aggregate $out after a scalar", coll("aggregate", {scalar(), doc({{"$out", scalar()}})}),
         C::Write, true},
        {"aggregate()", coll("aggregate"), C::Read, false},
        // A write stage writes wherever it stands, and an explain may run it.
        {"aggregate $facet $merge",
         coll("aggregate",
              {arr({doc({{"$facet", doc({{"a", arr({doc({{"$merge", scalar()}})})}})}})})}),
         C::Write, false},
        {"aggregate $lookup pipeline $out",
         coll("aggregate",
              {arr({doc({{"$lookup", doc({{"pipeline", arr({doc({{"$out", scalar()}})})}})}})})}),
         C::Write, false},
        {"aggregate $out .explain()",
         coll("aggregate", {arr({doc({{"$out", scalar()}})})}, {"explain"}), C::Write, false},
        {"aggregate $match .explain()",
         coll("aggregate", {arr({doc({{"$match", doc()}})})}, {"explain"}), C::Read, false},
        {"runCommand explain aggregate $out",
         db("runCommand",
            {doc({{"explain", doc({{"aggregate", scalar()},
                                   {"pipeline", arr({doc({{"$out", scalar()}})})}})}})}),
         C::Write, false},
        {"runCommand explain aggregate $match",
         db("runCommand",
            {doc({{"explain", doc({{"aggregate", scalar()},
                                   {"pipeline", arr({doc({{"$match", doc()}})})}})}})}),
         C::Read, false},
        {"deleteMany({})", coll("deleteMany", {doc()}), C::Write, true},
        {"updateMany()", coll("updateMany"), C::Write, true},
        {"deleteMany({a: 1})", coll("deleteMany", {doc({{"a", scalar()}})}), C::Write, false},
        {"deleteOne({})", coll("deleteOne", {doc()}), C::Write, false},
        {"bulkWrite deleteMany {}",
         coll("bulkWrite", {arr({doc({{"deleteMany", doc({{"filter", doc()}})}})})}), C::Write,
         true},
        {"bulkWrite updateMany no filter",
         coll("bulkWrite",
              {arr({doc(
                  {{"updateMany", doc({{"update", doc({{"$set", doc({{"a", scalar()}})}})}})}})})}),
         C::Write, true},
        {"bulkWrite filtered",
         coll("bulkWrite",
              {arr({scalar(), doc({{"deleteMany", doc({{"filter", doc({{"a", scalar()}})}})}})})}),
         C::Write, false},
        {"bulkWrite operation not a document",
         coll("bulkWrite", {arr({doc({{"deleteMany", scalar()}})})}), C::Write, false},
        {"drop()", coll("drop"), C::Schema, true},
        {"createIndex", coll("createIndex", {doc({{"a", scalar()}})}), C::Schema, false},
        {"renameCollection", coll("renameCollection", {scalar()}), C::Schema, true},
        {"Find (case)", coll("Find", {doc()}), C::Write, false},
        {"runCommand ping", db("runCommand", {doc({{"ping", scalar()}})}), C::Read, false},
        {"adminCommand listDatabases", db("adminCommand", {doc({{"listDatabases", scalar()}})}),
         C::Read, false},
        {"runCommand drop", db("runCommand", {doc({{"drop", scalar()}})}), C::Write, true},
        {"adminCommand shutdown", db("adminCommand", {doc({{"shutdown", scalar()}})}), C::Write,
         true},
        {"runCommand {}", db("runCommand", {doc()}), C::Write, false},
        {"runCommand ping second key",
         db("runCommand", {doc({{"insert", scalar()}, {"ping", scalar()}})}), C::Write, false},
        {"dropDatabase", db("dropDatabase"), C::Schema, true},
        {"createCollection", db("createCollection", {scalar()}), C::Schema, false},
        {"getCollectionNames", db("getCollectionNames"), C::Read, false},
        {"use", shell::Use{}, C::Session, false},
        {"show dbs", shell::ShowDatabases{}, C::Session, false},
        {"show collections", shell::ShowCollections{}, C::Session, false},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one run lists every row that broke.
    for (const RuleCase& c : cases) {
        EXPECT_EQ(classify_mongo_command(c.statement), c.statement_class) << c.name;
        EXPECT_EQ(mongo_command_risk(c.statement), c.dangerous) << c.name;
    }
}

TEST(RejectMongoJsOperators, FindsJavaScriptAtAnyDepth) {
    EXPECT_EQ(reject_mongo_js_operators(doc({{"a", doc({{"$where", scalar()}})}})), "$where");
    // $group also begins with a dollar sign but is passed over; the search goes on through the
    // array and nested documents to the operator itself.
    EXPECT_EQ(reject_mongo_js_operators(
                  arr({scalar(), doc({{"$group", doc({{"x", doc({{"$accumulator", doc()}})}})}})})),
              "$accumulator");
    // With two operators present, the first in document order is reported: the array under "b" is
    // searched to its end before the later sibling $where.
    EXPECT_EQ(reject_mongo_js_operators(
                  doc({{"b", arr({doc({{"$function", doc()}})})}, {"$where", scalar()}})),
              "$function");
    // The match needs the dollar sign and the exact case, so "where" and "$Where" are ordinary
    // keys.
    EXPECT_EQ(reject_mongo_js_operators(doc({{"where", scalar()}, {"$Where", scalar()}})),
              std::nullopt);
    EXPECT_EQ(reject_mongo_js_operators(scalar()), std::nullopt);
}

}  // namespace
}  // namespace velmo::db::sql_split
