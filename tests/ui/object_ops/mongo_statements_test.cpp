#include "ui/object_ops/mongo_statements.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops {
namespace {

// The preview keeps its "use" line while the run passes the database and only the command, so
// any database name works (the shell parser takes "use" only as a statement of its own).
TEST(MongoDatabaseCommands, PreviewShowsUseRunPassesTheDatabase) {
    const auto create = create_database_command("  shop ", " orders ");
    EXPECT_EQ(create.database, "shop");
    EXPECT_EQ(create.command, "db.createCollection('orders')");
    EXPECT_EQ(create.preview_items(),
              (std::vector<std::string>{"use shop", "db.createCollection('orders')"}));
    const auto drop = drop_database_command("old stuff");
    EXPECT_EQ(drop.database, "old stuff");
    EXPECT_EQ(drop.command, "db.dropDatabase()");
    EXPECT_EQ(drop.preview_items(), (std::vector<std::string>{"use old stuff", "db.dropDatabase()"}));
    for (const auto& command : {create, drop})
        EXPECT_EQ(command.command.find("use "), std::string::npos);
}

TEST(MongoCollectionStatement, OptionsInOrder) {
    NewCollectionInput in;
    in.name = "logs";
    EXPECT_EQ(create_collection_statement(in), "db.createCollection('logs')");
    in.type = CollectionType::Capped;
    in.capped_size = "4096";
    EXPECT_EQ(create_collection_statement(in),
              "db.createCollection('logs', { capped: true, size: 4096 })");
    in.capped_max = " 10 ";
    in.validator = "{ $jsonSchema: { bsonType: 'object' } }";
    EXPECT_EQ(create_collection_statement(in),
              "db.createCollection('logs', { capped: true, size: 4096, max: 10, validator: { "
              "$jsonSchema: { bsonType: 'object' } } })");
    NewCollectionInput ts;
    ts.name = "m";
    ts.type = CollectionType::TimeSeries;
    ts.time_field = "at";
    ts.meta_field = "sensor";
    ts.granularity = "minutes";
    EXPECT_EQ(create_collection_statement(ts),
              "db.createCollection('m', { timeseries: { timeField: 'at', metaField: 'sensor', "
              "granularity: 'minutes' } })");
    const auto command = create_collection_command("shop", ts);
    EXPECT_EQ(command.database, "shop");
    EXPECT_EQ(command.preview_items().size(), 1u);
}

TEST(MongoFormChecks, NamesAndOptions) {
    EXPECT_EQ(validate_database_name("  "), "Database name is required");
    for (const char* bad : {"a b", "a.b", "a$", "a/b", "a\\b", "a\"b", "a\tb"})
        EXPECT_TRUE(validate_database_name(bad).has_value()) << bad;
    EXPECT_FALSE(validate_database_name(" shop "));
    EXPECT_TRUE(validate_collection_name("").has_value());
    EXPECT_TRUE(validate_collection_name("system.x").has_value());
    EXPECT_TRUE(validate_collection_name("a$b").has_value());
    EXPECT_FALSE(validate_collection_name("order-items"));
    NewCollectionInput capped;
    capped.name = "c";
    capped.type = CollectionType::Capped;
    EXPECT_TRUE(validate_new_collection(capped).has_value());
    capped.capped_size = "0";
    EXPECT_TRUE(validate_new_collection(capped).has_value());
    capped.capped_size = "100";
    EXPECT_FALSE(validate_new_collection(capped));
    capped.capped_max = "x";
    EXPECT_TRUE(validate_new_collection(capped).has_value());
    NewCollectionInput ts;
    ts.name = "t";
    ts.type = CollectionType::TimeSeries;
    EXPECT_TRUE(validate_new_collection(ts).has_value());
}

}  // namespace
}  // namespace velmo::ui::object_ops
