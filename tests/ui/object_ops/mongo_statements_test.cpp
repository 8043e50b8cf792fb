/*
 * Checks the text of the MongoDB commands and the input rules behind the forms, without a form or
 * a server. The builders trim names, quote them and add options in a fixed order, while the
 * validators return a message or nothing and stop at the first broken rule. A command carries its
 * database separately, and preview_items joins the two for display where needed. Tests that
 * compare messages set the English locale first, because the messages are translated.
 */
#include "ui/object_ops/mongo_statements.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::object_ops {
namespace {

// The preview keeps its "use" line while the run passes the database and only the command, so
// any database name works (the shell parser takes "use" only as a statement of its own).
TEST(MongoDatabaseCommands, PreviewShowsUseRunPassesTheDatabase) {
    // The outer spaces of both names are trimmed here, so callers can pass the raw field text.
    const auto create = create_database_command("  shop ", " orders ");
    EXPECT_EQ(create.database, "shop");
    EXPECT_EQ(create.command, "db.createCollection('orders')");
    EXPECT_EQ(create.preview_items(),
              (std::vector<std::string>{"use shop", "db.createCollection('orders')"}));
    // Dropping does not apply the rules for new names: the inner space, refused by
    // validate_database_name, is kept as it is.
    const auto drop = drop_database_command("old stuff");
    EXPECT_EQ(drop.database, "old stuff");
    EXPECT_EQ(drop.command, "db.dropDatabase()");
    EXPECT_EQ(drop.preview_items(),
              (std::vector<std::string>{"use old stuff", "db.dropDatabase()"}));
    for (const auto& command : {create, drop})
        EXPECT_EQ(command.command.find("use "), std::string::npos);
}

// One input is filled step by step, so each expected text extends the one before. Without options
// the call has no second argument at all. Size and max are written as bare numbers, trimmed from "
// 10 " to 10, and the validator always comes after the options of the kind.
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
    // Only the command itself is previewed: unlike creating a database, this has no "use" line.
    EXPECT_EQ(command.preview_items().size(), 1u);
}

TEST(MongoFormChecks, DatabaseNames) {
    lib::i18n::set_locale("en");
    const std::string invalid = "Database name cannot contain / \\ . \" $ or whitespace";
    EXPECT_EQ(validate_database_name("  "), "Database name is required");
    // The literals are split before the "b" because a hex escape takes in every hex digit that
    // follows, and b is one: "\xA0b" would be read as a single escape.
    for (const char* bad : {"my shop", "shop.eu", "a/b", "a\\b", "a\"b", "a$", "a\tb",
                            "a\xC2\xA0"
                            "b",
                            "a\xE3\x80\x80"
                            "b",
                            "a\xC2\x85"
                            "b",
                            "a\xE2\x80\xA8"
                            "b",
                            "a\xFF"
                            "b"})
        EXPECT_EQ(validate_database_name(bad), invalid) << bad;
    // Outer spaces pass because they are trimmed, and the control byte 0x01 passes because it is
    // neither whitespace nor one of the listed characters.
    for (const char* good : {" shop ", "my-shop_2", "Shop", "\xD0\xBC\xD0\xB0\xD0\xB3",
                             "a\x01"
                             "b"})
        EXPECT_FALSE(validate_database_name(good)) << good;
    EXPECT_EQ(create_database_command("  shop ", " it's ").preview_items(),
              (std::vector<std::string>{"use shop", "db.createCollection('it\\'s')"}));
}

// "system.$x" breaks two rules and gets the message about $, so that check runs first. The prefix
// rule needs the exact case and the dot, which lets System.logs and systemx through. Dots and
// inner spaces, refused in database names, are allowed here.
TEST(MongoFormChecks, CollectionNamesFirstRuleWins) {
    lib::i18n::set_locale("en");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  ", "Collection name is required"},
        {"a$b", "Collection name cannot contain $"},
        {"system.$x", "Collection name cannot contain $"},
        {"system.logs", "Collection name cannot start with system."},
        {"system.", "Collection name cannot start with system."},
        {"System.logs", std::nullopt},
        {"systemx", std::nullopt},
        {"a.b c", std::nullopt},
    };
    // nullopt stands for an accepted name.
    for (const auto& [name, message] : cases)
        EXPECT_EQ(validate_collection_name(name), message) << name;
}

TEST(MongoFormChecks, PositiveIntegers) {
    lib::i18n::set_locale("en");
    // A blank field is a success that holds no number, not an error, so optional fields can use
    // the same parser. Callers that need a number must test for the empty value themselves.
    EXPECT_EQ(parse_positive_integer("  ", "X").value(), std::optional<std::uint64_t>());
    EXPECT_EQ(parse_positive_integer("+5", "X").value(), std::optional<std::uint64_t>(5));
    // The largest unsigned 64-bit value still fits; one more, 18446744073709551616, is refused
    // below and not wrapped to 0.
    EXPECT_EQ(parse_positive_integer(" 18446744073709551615 ", "X").value(),
              std::optional<std::uint64_t>(18446744073709551615ull));
    // The second argument is the field's label and begins the message, so the parser can serve
    // several fields.
    for (const char* bad : {"0", "-1", "1.5", "1e6", "18446744073709551616", "+", "1 2", "abc"})
        EXPECT_EQ(parse_positive_integer(bad, "Maximum size (bytes)").error(),
                  "Maximum size (bytes) must be a positive integer")
            << bad;
}

TEST(MongoFormChecks, NewCollectionRulesInOrder) {
    lib::i18n::set_locale("en");
    NewCollectionInput capped;
    capped.name = "c";
    capped.type = CollectionType::Capped;
    capped.capped_max = "abc";
    // The size is missing and the maximum is not a number. The missing size is reported first, and
    // the maximum only once a size is given.
    EXPECT_EQ(validate_new_collection(capped),
              "Capped collections require a maximum size in bytes");
    capped.capped_size = "1024";
    EXPECT_EQ(validate_new_collection(capped), "Maximum documents must be a positive integer");
    // A capped collection needs a size, but the maximum number of documents may stay blank and is
    // then left out.
    capped.capped_max = "";
    EXPECT_FALSE(validate_new_collection(capped));
    EXPECT_EQ(create_collection_statement(capped),
              "db.createCollection('c', { capped: true, size: 1024 })");
    // The statement is written from the parsed number and not from the typed text, so "+5" becomes
    // 5.
    capped.capped_size = "+5";
    EXPECT_EQ(create_collection_statement(capped),
              "db.createCollection('c', { capped: true, size: 5 })");
    // Another kind ignores the capped inputs.
    capped.type = CollectionType::Regular;
    // This would be refused for a capped collection. Text left in a group that no longer applies
    // must neither block the form nor reach the statement.
    capped.capped_size = "x";
    EXPECT_FALSE(validate_new_collection(capped));
    EXPECT_EQ(create_collection_statement(capped), "db.createCollection('c')");

    NewCollectionInput ts;
    ts.name = "m";
    ts.type = CollectionType::TimeSeries;
    ts.meta_field = "sensor";
    ts.granularity = "hours";
    // The time field is required even when the other two series options are filled in.
    EXPECT_EQ(validate_new_collection(ts), "Time series collections need a time field");
    ts.time_field = " ts ";
    // A meta field of spaces counts as blank and is left out, not written as an empty name.
    ts.meta_field = "  ";
    ts.granularity = "";
    EXPECT_EQ(create_collection_statement(ts),
              "db.createCollection('m', { timeseries: { timeField: 'ts' } })");

    NewCollectionInput rules;
    rules.name = "  orders  ";
    // Rules made up of whitespace alone count as no rules, so they are not parsed and no validator
    // option is written.
    rules.validator = " \n ";
    EXPECT_FALSE(validate_new_collection(rules));
    EXPECT_EQ(create_collection_statement(rules), "db.createCollection('orders')");
    // Each line break and the indent after it become one space, which puts the statement on a
    // single line.
    rules.validator = "{\n  a: 1,\n  b: { $exists: true }\n}";
    EXPECT_EQ(create_collection_statement(rules),
              "db.createCollection('orders', { validator: { a: 1, b: { $exists: true } } })");
    rules.validator = "{ a: ";
    // Only the start is compared, because the rest is the parser's own description of the error.
    EXPECT_TRUE(validate_new_collection(rules)->starts_with("Failed to parse validation rules: "));
    // The name rules come before the validator's.
    rules.name = "a$";
    EXPECT_EQ(validate_new_collection(rules), "Collection name cannot contain $");
}

}  // namespace
}  // namespace velmo::ui::object_ops
