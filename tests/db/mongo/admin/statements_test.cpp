// The statement texts of the administration views, and that the driver runs each as meant.

#include <gtest/gtest.h>

#include "db/mongo/admin/index_statements.h"
#include "db/mongo/admin/validation.h"
#include "db/mongo/shell/references.h"
#include "db/mongo/shell/statement.h"
#include "db/mongo/shell/value_reader.h"

namespace velmo::db::mongo::admin {
namespace {

// Fixes when a collection name may follow "db." as it stands: it must be a plain ASCII identifier,
// must not begin with a digit and must not be a member of the shell's database object. Other
// names, even the empty one, go into getCollection as a single-quoted, escaped string. The member
// check respects case, so stats is wrapped and Stats is not.
TEST(MongoCollectionRef, IdentifiersBareOthersThroughGetCollection) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"orders", "db.orders"},
        {"_tmp2", "db._tmp2"},
        {"2024_logs", "db.getCollection('2024_logs')"},
        {"order-items", "db.getCollection('order-items')"},
        {"a.b", "db.getCollection('a.b')"},
        {"my orders", "db.getCollection('my orders')"},
        {"caf\xC3\xA9", "db.getCollection('caf\xC3\xA9')"},
        {"", "db.getCollection('')"},
        {"it's", "db.getCollection('it\\'s')"},
        // Members of the shell's database object would be called, not read as collections.
        {"stats", "db.getCollection('stats')"},
        {"runCommand", "db.getCollection('runCommand')"},
        {"getName", "db.getCollection('getName')"},
        {"version", "db.getCollection('version')"},
        {"Stats", "db.Stats"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(shell::collection_ref(name), expected) << name;
}

// Round trip through the parser: the escaping in collection_ref has to be undone exactly. The name
// it's becomes 'it\'s' inside getCollection, and the parsed call must carry it's again.
TEST(MongoCollectionRef, TheParserReadsEveryFormBackAsTheSameCollection) {
    for (const std::string name : {"orders", "stats", "order-items", "it's", "a.b", ""}) {
        auto statement = shell::parse_statement(shell::collection_ref(name) + ".dropIndex('x_1')");
        ASSERT_TRUE(statement) << name << ": " << statement.error().message;
        const auto* call = statement->as<shell::ShellStatement::CollectionCall>();
        // The pointer is null when the statement parsed as another kind, so the test has to stop
        // here before it is dereferenced.
        ASSERT_NE(call, nullptr) << name;
        EXPECT_EQ(call->collection, name);
        EXPECT_EQ(call->method, "dropIndex");
    }
}

// The index name is an argument and is quoted whatever it holds, while the collection takes either
// form of reference. The flag of hide_index_statement picks the method: true writes hideIndex,
// false writes unhideIndex.
TEST(MongoIndexStatements, DropHideAndUnhide) {
    EXPECT_EQ(drop_index_statement("users", "email_1"), "db.users.dropIndex('email_1')");
    EXPECT_EQ(drop_index_statement("order-items", "sku_1"),
              "db.getCollection('order-items').dropIndex('sku_1')");
    EXPECT_EQ(drop_index_statement("c", "it's"), "db.c.dropIndex('it\\'s')");
    EXPECT_EQ(hide_index_statement("orders", "status_1", true), "db.orders.hideIndex('status_1')");
    EXPECT_EQ(hide_index_statement("order-items", "sku_1", false),
              "db.getCollection('order-items').unhideIndex('sku_1')");
}

// Names and directions follow separate rules. A name is quoted when it is no identifier (a dot, a
// leading digit, the asterisks of $**, nothing at all). A direction is trimmed and written bare
// when it is a number, so " -1 " gives -1, and quoted when it is a word such as hashed.
TEST(MongoIndexStatements, KeyEntriesQuoteWhatTheShellWouldNotReadBare) {
    const KeyPairs keys = {{"email", "1"},  {"address.city", "-1"}, {"body", "text"}, {"$**", "1"},
                           {"2nd", " -1 "}, {"loc", "2dsphere"},    {"h", "hashed"},  {"", "1"}};
    EXPECT_EQ(
        index_key_entries(keys),
        (std::vector<std::string>{"email: 1", "'address.city': -1", "body: 'text'", "'$**': 1",
                                  "'2nd': -1", "loc: '2dsphere'", "h: 'hashed'", "'': 1"}));
    // Letters of any script start a bare key; digits of any script continue one.
    const std::pair<std::string, std::string> names[] = {
        {"名前", "名前: 1"}, {"naïve", "naïve: 1"}, {"a٣", "a٣: 1"},   {"x६४", "x६४: 1"},
        {"_٠", "_٠: 1"},     {"$a９", "$a９: 1"},   {"٣a", "'٣a': 1"}, {"a²", "'a²': 1"},
        {"a-٣", "'a-٣': 1"}, {"a ٣", "'a ٣': 1"},
    };
    // The superscript in a² is not a decimal digit, so that name is quoted although a٣ is not.
    // Unlike a collection reference, a key may hold non-ASCII letters and stay bare.
    for (const auto& [name, entry] : names)
        EXPECT_EQ(index_key_entries({{name, "1"}}), std::vector<std::string>{entry}) << name;
    // The pattern text joins the same entries without braces and keeps their order, which matters
    // because the field order of a compound index is part of its meaning.
    EXPECT_EQ(key_pattern_text({{"email", "1"}, {"createdAt", "-1"}}), "email: 1, createdAt: -1");
    EXPECT_EQ(key_pattern_text({{"email", "1"}}), "email: 1");
}

// A spec without a name gets one built from its fields and directions joined by underscores:
// email, 1, createdAt, -1 become email_1_createdAt_-1. Options that are unset are left out instead
// of being written as false.
TEST(MongoIndexStatements, CreateIndexWritesNameFirstThenTheOptionsInOrder) {
    IndexSpec spec;
    spec.fields = {{"email", "1"}, {"createdAt", "-1"}};
    spec.unique = true;
    EXPECT_EQ(create_index_statement("users", spec),
              "db.users.createIndex({ email: 1, createdAt: -1 }, { name: 'email_1_createdAt_-1', "
              "unique: true })");

    IndexSpec text;
    text.fields = {{"address.city", "text"}};
    text.name = "city_search";
    text.expire_after_seconds = 3600;
    EXPECT_EQ(create_index_statement("order-items", text),
              "db.getCollection('order-items').createIndex({ 'address.city': 'text' }, { name: "
              "'city_search', "
              "expireAfterSeconds: 3600 })");

    IndexSpec all;
    all.fields = {{"a", "1"}};
    all.name = "it's";
    all.unique = all.sparse = all.hidden = true;
    // The filter goes in with double quotes and no spaces and comes out as { status: 'active' }:
    // it is parsed and printed again, not pasted.
    all.partial_filter = "{status:\"active\"}";
    EXPECT_EQ(
        create_index_statement("c", all),
        "db.c.createIndex({ a: 1 }, { name: 'it\\'s', unique: true, sparse: true, hidden: true, "
        "partialFilterExpression: { status: 'active' } })");
}

TEST(MongoValidationStatement, ValidatorWrittenOnOneLineOrEmpty) {
    ValidationSettings settings;
    // Level and action are left untouched here, so the expected text also fixes their defaults,
    // strict and error.
    settings.validator = "{\n  $jsonSchema: {\n    bsonType: 'object'\n  }\n}";
    EXPECT_EQ(
        validation_statement("orders", settings),
        "db.runCommand({ collMod: 'orders', validator: { $jsonSchema: { bsonType: 'object' } }, "
        "validationLevel: 'strict', validationAction: 'error' })");
    // Text of nothing but whitespace counts as no validator and becomes an empty document.
    settings.validator = " \n\t ";
    settings.level = "moderate";
    settings.action = "warn";
    EXPECT_EQ(validation_statement("it's", settings),
              "db.runCommand({ collMod: 'it\\'s', validator: {}, validationLevel: 'moderate', "
              "validationAction: 'warn' })");
    // Text that does not parse is trimmed and otherwise kept. Level and action still hold the
    // values set for the previous case.
    settings.validator = "  not a document ";
    EXPECT_EQ(
        validation_statement("c", settings),
        "db.runCommand({ collMod: 'c', validator: not a document, validationLevel: 'moderate', "
        "validationAction: 'warn' })");
}

// Parsed text is printed anew with uniform spacing, and an empty document stays {} with no inner
// blank. "{a: }" does not parse, so it loses its outer blanks and nothing else.
TEST(MongoCompactText, ParsedValuesOnOneLineElseTrimmed) {
    EXPECT_EQ(shell::compact_document_text("{\n a: 1,\n 'b c': [1, {d: 'x'}] }"),
              "{ a: 1, 'b c': [ 1, { d: 'x' } ] }");
    EXPECT_EQ(shell::compact_document_text("{}"), "{}");
    EXPECT_EQ(shell::compact_document_text("  {a: } "), "{a: }");
}

}  // namespace
}  // namespace velmo::db::mongo::admin
