// The shell text of a collection view's find and of staged document edits.

#include "db/mongo/driver/shell_statements.h"

#include <gtest/gtest.h>

namespace velmo::db::mongo {
namespace {

using driver::CellValue;
using driver::FilterCondition;
using driver::FilterOperator;
using driver::GridQuery;
using driver::RowEdit;
using driver::SortDirection;
using driver::SortSpec;

// A shell-literal cell: the expected commands show it unquoted as ObjectId(...), while a from_text
// value such as Ann comes out in quotes.
const CellValue kId = CellValue::from_bson("ObjectId('0000000000000000000000a1')");

// The edits cover update, insert and remove. A cell with an empty shell text stands for a field
// that is absent, which is different from an empty string: an update moves it to $unset and an
// insert leaves it out. In the second case tag is listed before n, yet $set with n is written
// first and $unset with tag follows.
TEST(MongoEditStatements, EachEditIsOneCommand) {
    struct Case {
        const char* name;
        RowEdit edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"update sets the changed fields",
         RowEdit::update({{"_id", kId}},
                         {{"name", CellValue::from_text("Ann")}, {"age", CellValue::from_int(31)}}),
         "db.users.updateOne({\n  _id: ObjectId('0000000000000000000000a1')\n}, {\n  $set: {\n    "
         "name: 'Ann',\n"
         "    age: 31\n  }\n})"},
        {"a field cleared to nothing is unset, not set to empty",
         RowEdit::update({{"_id", kId}},
                         {{"tag", CellValue::from_bson("")}, {"n", CellValue::from_int(1)}}),
         "db.users.updateOne({\n  _id: ObjectId('0000000000000000000000a1')\n}, {\n  $set: {\n    "
         "n: 1\n  },\n"
         "  $unset: {\n    tag: ''\n  }\n})"},
        {"an update with no change has an empty update document",
         RowEdit::update({{"_id", kId}}, {}),
         "db.users.updateOne({\n  _id: ObjectId('0000000000000000000000a1')\n}, {})"},
        {"an insert leaves out a null _id and removed fields",
         RowEdit::insert({{"_id", CellValue::null()},
                          {"name", CellValue::from_text("Bo")},
                          {"gone", CellValue::from_bson("")}}),
         "db.users.insertOne({\n  name: 'Bo'\n})"},
        {"a delete locates the document by _id alone",
         RowEdit::remove({{"name", CellValue::from_text("x")}, {"_id", CellValue::from_int(7)}}),
         "db.users.deleteOne({\n  _id: 7\n})"},
        {"a number out of Int64 range shows as text, no error",
         RowEdit::update({{"_id", CellValue::from_int(7)}},
                         {{"big", CellValue::from_uint(18446744073709551615ull)}}),
         "db.users.updateOne({\n  _id: 7\n}, {\n  $set: {\n    big: '18446744073709551615'\n  "
         "}\n})"},
        {"without an _id nothing pretends to locate the document",
         RowEdit::remove({{"name", CellValue::from_text("x")}}),
         "// Missing _id to locate document"},
    };
    // Each edit is passed on its own, so comparing the whole vector checks both that one command
    // came back and its exact text, line breaks and indentation included.
    for (const auto& c : cases) {
        EXPECT_EQ(edit_statements("users", {c.edit}), std::vector<std::string>{c.expected})
            << c.name;
    }
}

// The dotted form db.name works only for a JavaScript identifier. A hyphen would read as a minus
// sign, and a quote inside the name has to be escaped to keep the string literal closed.
TEST(MongoEditStatements, CollectionNamesThatAreNoIdentifierAreQuoted) {
    const auto lines =
        edit_statements("order-items", {RowEdit::remove({{"_id", CellValue::from_int(1)}})});
    // Stops the test here if no line came back, since the next check reads the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "db.getCollection('order-items').deleteOne({\n  _id: 1\n})");
    // The first 24 characters are the 17 of db.getCollection( and the 7 of the quoted name with
    // its backslash, so the comparison ends just before the closing parenthesis.
    EXPECT_EQ(
        edit_statements("it's", {RowEdit::remove({{"_id", CellValue::from_int(1)}})})[0].substr(0,
                                                                                                24),
        "db.getCollection('it\\'s'");
}

// An absent skip writes no skip call. Sorting by n adds _id as a second key, because documents
// with equal n have no fixed order otherwise and pages cut by skip and limit could repeat or miss
// some. The text 5 in the condition comes out as the number 5.
TEST(MongoFindStatement, FilterSortSkipAndLimit) {
    struct Case {
        const char* name;
        std::string collection;
        GridQuery query;
        std::optional<std::uint64_t> skip;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no condition", "orders", {}, std::nullopt, "db.orders.find({}).limit(100)"},
        {"a name with a hyphen",
         "my-coll",
         {},
         std::nullopt,
         "db.getCollection('my-coll').find({}).limit(100)"},
        {"sorted by _id alone",
         "orders",
         {{}, SortSpec{"_id", SortDirection::Descending}},
         std::nullopt,
         "db.orders.find({}).sort({\n  _id: -1\n}).limit(100)"},
        {"sorted by a field adds _id",
         "orders",
         {{}, SortSpec{"n", SortDirection::Ascending}},
         20,
         "db.orders.find({}).sort({\n  n: 1,\n  _id: 1\n}).skip(20).limit(100)"},
        {"a condition",
         "orders",
         {{FilterCondition{"n", {CellValue::from_text("5")}, FilterOperator::Gt}}, std::nullopt},
         std::nullopt,
         "db.orders.find({\n  n: {\n    $gt: 5\n  }\n}).limit(100)"},
    };
    for (const auto& c : cases) {
        const auto text = find_statement(c.collection, c.query, c.skip, 100, true);
        // The result holds either the text or an error, so it is dereferenced only after this
        // check.
        ASSERT_TRUE(text) << c.name << ": " << text.error();
        EXPECT_EQ(*text, c.expected) << c.name;
    }
}

// A Raw condition names no column and carries the query document itself as text. This one ends
// before its value and closing brace, so the result must be an error instead of a statement
// containing the broken text.
TEST(MongoFindStatement, AQueryDocumentThatDoesNotParseIsAnError) {
    const GridQuery query{
        {FilterCondition{"", {CellValue::from_text("{ age: ")}, FilterOperator::Raw}},
        std::nullopt};
    EXPECT_FALSE(find_statement("orders", query, std::nullopt, 10, true));
}

}  // namespace
}  // namespace velmo::db::mongo
