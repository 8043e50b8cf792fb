/*
 * Turns filter conditions, LIKE patterns and sort orders into MongoDB documents and compares them
 * with expected shell text. A condition is built by `condition` and `typed`, passed to
 * `condition_document` or `parse_filter`, and printed by `text_of`, so a failure shows as a
 * difference between two readable strings. Refused conditions are checked by their error text
 * instead. No server takes part: the tests fix the shape of the query, not what it finds.
 */
#include "db/mongo/query/filter_document.h"

#include <gtest/gtest.h>

#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::query {
namespace {

using driver::CellValue;
using driver::FilterCondition;
using driver::FilterOperator;

std::string text_of(const Document& document) {
    std::string text;
    shell::write_document(text, *document.get(), false, 0);
    return text;
}

FilterCondition condition(std::string column, FilterOperator op, std::vector<CellValue> values) {
    return FilterCondition{std::move(column), std::move(values), op};
}

// Holds text as a user would type it into a filter box, with no type chosen yet. Whether "42" also
// means a number is settled later, in `condition_document`.
CellValue typed(const char* text) {
    return CellValue::from_text(text);
}

TEST(MongoFilterDocument, ConditionsByOperator) {
    struct Case {
        FilterCondition condition;
        const char* expected;
    };
    // Typed text doesn't tell how the field is stored, so equality on "42" looks for both the
    // string and the number, while "abc" needs one `$eq`. " 42 " keeps its blanks as a string but
    // loses them as a number. Ordering takes one reading only: `$gt: 2024`. A repeated In value is
    // offered once, and Between ignores a third value. In Contains the dot is escaped for the
    // regex, and the shell text then doubles that backslash.
    const Case cases[] = {
        {condition("n", FilterOperator::Eq, {typed("42")}), "{ n: { $in: [ '42', 42 ] } }"},
        {condition("n", FilterOperator::Eq, {typed("abc")}), "{ n: { $eq: 'abc' } }"},
        {condition("n", FilterOperator::Eq, {typed(" 42 ")}), "{ n: { $in: [ ' 42 ', 42 ] } }"},
        {condition("n", FilterOperator::Eq, {typed("'q'")}), "{ n: { $eq: '\\'q\\'' } }"},
        {condition("n", FilterOperator::In, {typed("1"), typed("1")}),
         "{ n: { $in: [ '1', 1 ] } }"},
        {condition("n", FilterOperator::Ne, {typed("abc")}), "{ n: { $nin: [ 'abc' ] } }"},
        {condition("n", FilterOperator::Eq, {CellValue::null()}), "{ n: { $eq: null } }"},
        {condition("n", FilterOperator::Gt, {typed("2024")}), "{ n: { $gt: 2024 } }"},
        {condition("n", FilterOperator::Gt, {typed("x1")}), "{ n: { $gt: 'x1' } }"},
        {condition("n", FilterOperator::Between, {typed("1"), typed("5"), typed("9")}),
         "{ n: { $gte: 1, $lte: 5 } }"},
        {condition("s", FilterOperator::Contains, {typed("a.b")}),
         "{ s: { $regex: 'a\\\\.b', $options: 'i' } }"},
        {condition("s", FilterOperator::Contains, {CellValue::from_int(5)}),
         "{ s: { $regex: '5', $options: 'i' } }"},
        {condition("s", FilterOperator::IsNull, {}), "{ s: { $eq: null } }"},
        {condition("s", FilterOperator::IsNotNull, {}), "{ s: { $ne: null } }"},
        {condition("ignored", FilterOperator::Raw, {typed("{ a: 1 }")}), "{ a: 1 }"},
    };
    for (const auto& c : cases) {
        auto document = condition_document(c.condition);
        // Stops before the result is dereferenced below, since a refused condition holds an error
        // and no document.
        ASSERT_TRUE(document) << c.expected << ": " << document.error();
        EXPECT_EQ(text_of(*document), c.expected);
    }
    // Text of 24 hex digits may be an id, so an ObjectId must be among the values looked for. Only
    // that part of the text is checked, not the form around it.
    const auto hex = condition_document(
        condition("id", FilterOperator::Eq, {typed("65a1b2c3d4e5f6a7b8c9d0e1")}));
    ASSERT_TRUE(hex);
    EXPECT_NE(text_of(*hex).find("ObjectId('65a1b2c3d4e5f6a7b8c9d0e1')"), std::string::npos)
        << text_of(*hex);
    const auto not_like =
        condition_document(condition("s", FilterOperator::NotLike, {typed("J%")}));
    ASSERT_TRUE(not_like);
    EXPECT_EQ(text_of(*not_like), "{ s: { $not: /^J.*$/i } }");
}

// Null is a value for Eq (`$eq: null`) but not for Like, which needs a pattern, so there it counts
// as missing.
TEST(MongoFilterDocument, RefusalsNameTheColumn) {
    EXPECT_EQ(condition_document(condition("n", FilterOperator::Eq, {})).error(),
              "Missing filter value for 'n'");
    EXPECT_EQ(condition_document(condition("n", FilterOperator::Like, {CellValue::null()})).error(),
              "Missing filter value for 'n'");
    EXPECT_EQ(condition_document(condition("n", FilterOperator::Between, {typed("1")})).error(),
              "Range for 'n' requires two values");
    // The rest of the message is the parser's own, so only the beginning is fixed here.
    const auto raw = condition_document(condition("n", FilterOperator::Raw, {typed("[1]")}));
    ASSERT_FALSE(raw);
    EXPECT_TRUE(raw.error().starts_with("Filter condition is not a valid document: "))
        << raw.error();
    // The largest unsigned 64-bit value. BSON has no such integer type, and a wrapped value would
    // filter by -1, so it is refused.
    EXPECT_EQ(condition_document(
                  condition("n", FilterOperator::Eq, {CellValue::from_uint(18446744073709551615u)}))
                  .error(),
              "18446744073709551615 is out of Int64 range");
}

// No conditions, or a raw one of blanks only, give the empty document, which matches everything.
// Two conditions on one field stay separate under `$and`, so neither key `a` hides the other.
TEST(MongoFilterDocument, ConditionsJoinWithAnd) {
    EXPECT_EQ(text_of(*parse_filter({})), "{}");
    EXPECT_EQ(text_of(*parse_filter({condition("x", FilterOperator::Raw, {typed("  ")})})), "{}");
    EXPECT_EQ(text_of(*parse_filter({condition("a", FilterOperator::Eq, {typed("x")}),
                                     condition("a", FilterOperator::Ne, {typed("y")})})),
              "{ $and: [ { a: { $eq: 'x' } }, { a: { $nin: [ 'y' ] } } ] }");
}

// `%` becomes `.*` and `_` becomes `.`, anchored at both ends so that the whole value must match.
// A backslash makes the next wildcard literal, and one at the very end stands for itself. Bytes
// outside ASCII pass through unescaped.
TEST(MongoFilterDocument, LikePatternsAndRegexEscapes) {
    EXPECT_EQ(like_to_regex("J%n_"), "^J.*n.$");
    EXPECT_EQ(like_to_regex("a\\%"), "^a%$");
    EXPECT_EQ(like_to_regex("a\\"), "^a\\\\$");
    EXPECT_EQ(escape_regex("\\^$.|?*+()[]{}/é"), "\\\\\\^\\$\\.\\|\\?\\*\\+\\(\\)\\[\\]\\{\\}\\/é");
}

// Rows with equal ages would otherwise have no fixed order between pages. A sort by `_id` is
// already unique and gets no second key; no sort gives no document.
TEST(MongoFilterDocument, SortAddsTheIdTieBreaker) {
    EXPECT_EQ(text_of(*sort_document(driver::SortSpec{"age", driver::SortDirection::Descending})),
              "{ age: -1, _id: 1 }");
    EXPECT_EQ(text_of(*sort_document(driver::SortSpec{"_id", driver::SortDirection::Ascending})),
              "{ _id: 1 }");
    EXPECT_FALSE(sort_document(std::nullopt));
}

}  // namespace
}  // namespace velmo::db::mongo::query
