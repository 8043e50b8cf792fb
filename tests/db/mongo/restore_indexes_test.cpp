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

}  // namespace
}  // namespace velmo::db::mongo
