#include "db/mongo/restore_indexes.h"

#include <gtest/gtest.h>

// What needs no server: nothing is sent for an empty list, and a specification that cannot become
// a document stops the restore before anything is sent (the client is never touched, so none is
// given). Running the command needs a MongoDB server, which this machine's test servers lack.
namespace velmo::db::mongo {
namespace {

TEST(RestoreIndexes, EmptyListSendsNothing) {
    EXPECT_TRUE(restore_indexes(nullptr, "shop", "orders", {}).has_value());
}

TEST(RestoreIndexes, SpecificationThatIsNotADocumentStopsBeforeSending) {
    const std::vector<nlohmann::ordered_json> specifications = {
        {{"key", {{"a", 1}}}, {"name", "a_1"}},
        nlohmann::ordered_json(42),
    };
    auto result = restore_indexes(nullptr, "shop", "orders", specifications);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().display().find("index specification 2"), std::string::npos)
        << result.error().display();
}

TEST(ParseIndexSpecs, EachTextIsOneDocumentAndTheFirstFaultStopsThem) {
    auto none = parse_index_specs({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto two = parse_index_specs({R"({"key": {"a": 1}, "name": "a_1"})", "   "});
    ASSERT_TRUE(two) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_TRUE(field(*(*two)[0].get(), "name"));
    EXPECT_TRUE((*two)[1].empty());

    // The third text would not parse either; the second stops the list first.
    auto number = parse_index_specs({"{ key: { a: 1 } }", "42", "{"});
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error(), "index specification: Expected a document { ... } (at character 1)");

    auto broken = parse_index_specs({"{ key: "});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("index specification: ", 0), 0u);
    EXPECT_NE(broken.error().find("(at character "), std::string::npos) << broken.error();
}

}  // namespace
}  // namespace velmo::db::mongo
