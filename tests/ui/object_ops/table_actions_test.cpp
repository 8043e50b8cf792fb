/*
 * Checks the texts around truncating and dropping tables and views: the statement shown
 * beforehand, the dialog wording and the notice afterwards. The statement depends on the action, a
 * dialect number and, for ClickHouse views, the server version. The remaining tests cover the
 * helpers beside it: the shell expression for a MongoDB collection, the edits of a name list after
 * a drop or rename, and the mapping from a database kind to the dialect number used in the first
 * test.
 */
#include "ui/object_ops/table_actions.h"

#include <gtest/gtest.h>

#include "ui/object_ops/dialect_of_kind.h"

namespace velmo::ui::object_ops {
namespace {

using K = TableActionKind;

TEST(TableActionPreview, PerKindAndEngine) {
    struct Case {
        K kind;
        std::uint8_t dialect;
        std::string expected;
    };
    // The backtick in or`ders shows each quoting style at work. Dialect 0 doubles it, dialect 4
    // puts a backslash before it, and the styles with double quotes, brackets or a single-quoted
    // string leave it alone. Dialect 2 empties a table with DELETE, as SQLite has no TRUNCATE
    // statement. Only dialect 1 keeps the word MATERIALIZED in the drop; 3 and 4 use a plain DROP
    // VIEW, and 255 drops a collection.
    const Case cases[] = {
        {K::Truncate, 0, "TRUNCATE TABLE `shop`.`or``ders`"},
        {K::Truncate, 1, "TRUNCATE TABLE \"shop\".\"or`ders\""},
        {K::Truncate, 2, "DELETE FROM \"shop\".\"or`ders\""},
        {K::Truncate, 3, "TRUNCATE TABLE \"shop\".\"or`ders\""},
        {K::Truncate, 5, "TRUNCATE TABLE [shop].[or`ders]"},
        {K::DropTable, 4, "DROP TABLE `shop`.`or\\`ders`"},
        {K::DropTable, 2, "DROP TABLE \"shop\".\"or`ders\""},
        {K::DropView, 1, "DROP VIEW \"shop\".\"or`ders\""},
        {K::DropMaterializedView, 1, "DROP MATERIALIZED VIEW \"shop\".\"or`ders\""},
        {K::DropMaterializedView, 3, "DROP VIEW \"shop\".\"or`ders\""},
        {K::DropMaterializedView, 4, "DROP VIEW `shop`.`or\\`ders`"},
        {K::Truncate, 255, "db.getCollection('or`ders').deleteMany({})"},
        {K::DropTable, 255, "db.getCollection('or`ders').drop()"},
        {K::DropMaterializedView, 255, "db.getCollection('or`ders').drop()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_action_preview(c.kind, c.dialect, "shop", "or`ders", "26.7.2"), c.expected);
    // A ClickHouse server before 20.1 drops its views as tables.
    for (const auto kind : {K::DropView, K::DropMaterializedView})
        EXPECT_EQ(table_action_preview(kind, 4, "shop", "or`ders", "18.16.1"),
                  "DROP TABLE `shop`.`or\\`ders`");
}

TEST(TableActionTexts, TitlesWarningsAndNotices) {
    const auto truncate = table_action_texts(K::Truncate, "orders");
    EXPECT_EQ(truncate.title, "Truncate table \"orders\"?");
    EXPECT_EQ(truncate.confirm_label, "Truncate");
    EXPECT_EQ(table_action_texts(K::DropTable, "orders").confirm_label, "Drop");
    // A materialized view gets the same wording as a plain view; the difference shows only in the
    // statement.
    const auto view = table_action_texts(K::DropMaterializedView, "v");
    EXPECT_EQ(view.title, "Drop view \"v\"?");
    EXPECT_EQ(view.confirm_label, "Drop View");
    EXPECT_EQ(table_action_done(K::Truncate, "orders"), "Truncated table orders");
    EXPECT_EQ(table_action_done(K::DropTable, "orders"), "Dropped table orders");
    EXPECT_EQ(table_action_done(K::DropView, "v"), "Dropped view v");
}

// The short db.name form is used for names that can stand as an identifier. A dash, a leading
// digit or an empty name needs getCollection with a quoted string, where a quote and a backslash
// each get a backslash: it's\x is written 'it\'s\\x'.
TEST(MongoCollectionRef, PlainNamesAndQuotedOnes) {
    EXPECT_EQ(mongo_collection_ref("orders"), "db.orders");
    EXPECT_EQ(mongo_collection_ref("_x9"), "db._x9");
    EXPECT_EQ(mongo_collection_ref("order-items"), "db.getCollection('order-items')");
    EXPECT_EQ(mongo_collection_ref("9lives"), "db.getCollection('9lives')");
    EXPECT_EQ(mongo_collection_ref("it's\\x"), "db.getCollection('it\\'s\\\\x')");
    EXPECT_EQ(mongo_collection_ref(""), "db.getCollection('')");
}

TEST(NameLists, RemoveAndRenameKeepOrder) {
    // The name is in the list twice, and removing it takes out both entries.
    std::vector<std::string> names{"a", "b", "c", "b"};
    remove_from_list(names, "b");
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    names = {"a", "b", "c"};
    // The new name does not take the old one's place: b stood between a and c, and z ends up after
    // c.
    rename_in_list(names, "b", "z");
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "z"}));
    // An unknown old name changes nothing; in particular the new name is not added.
    rename_in_list(names, "missing", "0");
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "z"}));
}

TEST(DialectOfKind, EveryKind) {
    using storage::DbKind;
    EXPECT_EQ(dialect_code(DbKind::TiDb), 0);
    EXPECT_EQ(dialect_code(DbKind::CockroachDb), 1);
    EXPECT_EQ(dialect_code(DbKind::DuckDb), 3);
    EXPECT_EQ(dialect_code(DbKind::SqlServer), 5);
    EXPECT_EQ(dialect_code(DbKind::MongoDb), 255);
    // A key-value store has no SQL dialect, so the lookup comes back empty and a caller has to
    // check it.
    EXPECT_FALSE(dialect_of_kind(DbKind::Valkey));
}

}  // namespace
}  // namespace velmo::ui::object_ops
