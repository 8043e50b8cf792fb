/*
 * Feeds small JSON documents to infer_fields and checks the order of the fields, their types and
 * how many documents lack them. Fields found in at least half of the documents come first, by mean
 * position and then by name, and rarer ones follow; _id leads. result_columns then starts from
 * such a field list and appends keys that only the documents at hand contain.
 */
#include "db/mongo/field_inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::mongo {
namespace {

// The parsed document is handed to Document::adopt and not destroyed here. Repeated keys survive
// the parsing, which a test below relies on.
Document json(const std::string& text) {
    bson_error_t error;
    bson_t* document = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<ssize_t>(text.size()), &error);
    EXPECT_NE(document, nullptr) << text << ": " << error.message;
    return Document::adopt(document);
}

std::vector<std::string> names(const std::vector<MongoFieldInfo>& fields) {
    std::vector<std::string> result;
    for (const auto& field : fields) result.push_back(field.name);
    return result;
}

TEST(MongoFieldInference, NoDocumentsGiveNoFields) {
    EXPECT_TRUE(infer_fields({}).empty());
}

// The name field is at position 2 in 20 documents and at 1 in 180, a mean of 1.1, so it precedes
// email at 2. The note field has mean position 1 but is in only 20 of 200 documents, so it falls
// behind both and is missing from 180.
TEST(MongoFieldInference, IdFirstThenFrequentByMeanPositionThenRare) {
    std::vector<Document> documents;
    // 200 documents: name everywhere at position 1, email in 150 at 2, note in 20 at 1, _id last.
    for (int i = 0; i < 200; ++i) {
        std::string text = "{\"name\": \"n\"";
        if (i < 20)
            text = "{\"x\": 1, \"note\": \"t\", \"name\": \"n\"";
        else
            text = "{\"y\": 1, \"name\": \"n\"";
        if (i >= 50) text += ", \"email\": \"e\"";
        text += ", \"_id\": " + std::to_string(i) + "}";
        documents.push_back(json(text));
    }
    const auto fields = infer_fields(documents);
    ASSERT_GE(fields.size(), 4u);
    EXPECT_EQ(fields[0].name, "_id");
    const auto order = names(fields);
    const auto at = [&](const std::string& n) {
        return std::find(order.begin(), order.end(), n) - order.begin();
    };
    EXPECT_LT(at("name"), at("email"));
    EXPECT_LT(at("email"), at("note"));  // note is rare though it stands earlier
    EXPECT_EQ(fields[static_cast<std::size_t>(at("note"))].missing, 180u);
    EXPECT_EQ(fields[static_cast<std::size_t>(at("name"))].missing, 0u);
}

TEST(MongoFieldInference, HalfOfTheDocumentsCountsAsFrequent) {
    std::vector<Document> documents;
    for (int i = 0; i < 10; ++i) {
        std::string text = "{\"a\": 1";
        // The first four documents hold both "five" and "four", the fifth only "five", which puts
        // the two fields on either side of the half.
        if (i < 5) text = "{\"five\": 1, \"a\": 1";
        if (i < 4) text += ", \"four\": 1";
        documents.push_back(json(text + ", \"z\": 1}"));
    }
    const auto order = names(infer_fields(documents));
    // "five" (5 of 10) is frequent and sorts with the others; "four" (4 of 10) goes last.
    EXPECT_EQ(order.back(), "four");
}

TEST(MongoFieldInference, EqualMeanPositionsAreOrderedByName) {
    // Each key stands once at position 0 and once at 1, so both means are 0.5 and the name
    // decides, although b is seen first.
    const auto order = names(infer_fields(
        std::vector<Document>{json(R"({"b": 1, "a": 1})"), json(R"({"a": 1, "b": 1})")}));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

TEST(MongoFieldInference, TypesMostFrequentFirstTiesByName) {
    std::vector<Document> three_ints_two_strings = {json(R"({"v": 1})"), json(R"({"v": 2})"),
                                                    json(R"({"v": 3})"), json(R"({"v": "a"})"),
                                                    json(R"({"v": "b"})")};
    EXPECT_EQ(infer_fields(three_ints_two_strings)[0].types,
              (std::vector<std::string>{"int", "string"}));
    std::vector<Document> tie = {json(R"({"v": "a"})"), json(R"({"v": 1})")};
    // One value of each type is a tie; int comes first by name even though the string was seen
    // first. Null counts as a type of its own in the next case.
    EXPECT_EQ(infer_fields(tie)[0].types, (std::vector<std::string>{"int", "string"}));
    std::vector<Document> null_and_object = {json(R"({"v": {"x": 1}})"), json(R"({"v": null})")};
    EXPECT_EQ(infer_fields(null_and_object)[0].types, (std::vector<std::string>{"null", "object"}));
}

TEST(MongoFieldInference, ARepeatedKeyCountsOncePerDocument) {
    // Its first value is the one a row shows.
    std::vector<Document> documents;
    for (const char* text : {R"({"a": 1, "b": 1, "a": "x"})", R"({"b": 2})", R"({"b": 3})"})
        documents.push_back(json(text));
    const auto fields = infer_fields(documents);
    // Although a opens the first document, it is in only 1 of 3 and so follows b. Its second
    // value, a string, adds no type.
    ASSERT_EQ(names(fields), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(fields[1].missing, 2u);
    EXPECT_EQ(fields[1].types, std::vector<std::string>{"int"});
    // Counting occurrences instead of documents would make the missing count 1 - 2 here instead of
    // 0.
    const std::vector<Document> twice{json(R"({"a": 1, "a": 2})")};
    EXPECT_EQ(infer_fields(twice).front().missing, 0u);
}

TEST(MongoFieldInference, NestedFieldsNeverBecomeColumns) {
    EXPECT_EQ(names(infer_fields(std::vector<Document>{json(R"({"a": {"b": 1, "c": 2}})")})),
              (std::vector<std::string>{"a"}));
}

TEST(MongoFieldInference, ResultColumnsAddUnseenKeysInOrderOfFirstAppearance) {
    const std::vector<Document> documents = {json(R"({"a": 1, "c": 1})"), json(R"({"b": 1})")};
    // The known fields keep their order and stay even where no document has them, as with _id
    // here. Then c comes from the first document and b from the second, in order of appearance and
    // not by name.
    const std::vector<MongoFieldInfo> fields = {{"_id", {"objectId"}, 0}, {"a", {"int"}, 0}};
    EXPECT_EQ(result_columns(fields, documents), (std::vector<std::string>{"_id", "a", "c", "b"}));
    // With no fields and no documents there is still one column, _id.
    EXPECT_EQ(result_columns({}, std::vector<Document>{}), (std::vector<std::string>{"_id"}));
}

}  // namespace
}  // namespace velmo::db::mongo
