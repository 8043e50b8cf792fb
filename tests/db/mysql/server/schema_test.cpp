/*
 * Checks what the driver reports about a live MariaDB schema: table descriptions, column lists,
 * and the relations and foreign keys of a whole database. Except for the missing-table test, the
 * tests first create objects through run() under per-test names, then read them back through
 * driver_ and compare the result with the DDL. Names, keys and columns are often declared in an
 * order that differs from the expected one, so a reader that merely echoes declaration order
 * fails. Results are guarded with ASSERT before they are dereferenced, because the driver returns
 * either a value or an error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own. The driver,
// server settings, run(), table() and unique_name() are inherited.
class SchemaTest : public MariaDbTest {};

// The returned reference points into `columns`, so the description it came from must outlive the
// result.
const driver::ColumnDescription& column_named(const driver::TableColumns& columns,
                                              const std::string& name) {
    auto found = std::find_if(columns.columns.begin(), columns.columns.end(),
                              [&](const auto& c) { return c.name == name; });
    EXPECT_NE(found, columns.columns.end()) << name;
    return *found;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(SchemaTest, MariaDbDefaultsChecksAndKeysReadTheMySqlWay) {
    // The two referenced tables must exist before the third, whose foreign keys name them.
    const std::string a = table("ka");
    const std::string b = table("kb");
    const std::string t = table("desc");
    run(fmt::format("CREATE TABLE `{}` (x INT PRIMARY KEY)", a));
    run(fmt::format("CREATE TABLE `{}` (x INT PRIMARY KEY)", b));
    // Argument {0} is the described table, {1} is `a` and {2} is `b`. The key (k1, k2) reverses
    // the column order, and constraint z_ is declared before a_, so the checks below can tell key
    // order and name order from declaration order. The note default passes through two layers of
    // escaping: four backslashes in C++ are two in the SQL text, which the server reads as one,
    // leaving the four characters a, backslash, n, b.
    run(fmt::format(
        "CREATE TABLE `{0}` (k2 INT NOT NULL, k1 INT NOT NULL, "
        "qty INT CHECK (qty > 0), "
        "token VARCHAR(36) DEFAULT (uuid()), "
        "stamp TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(), "
        "note VARCHAR(20) DEFAULT 'a\\\\nb', "
        "doubled INT AS (qty * 2) VIRTUAL, "
        "r INT, PRIMARY KEY (k1, k2), KEY by_qty (qty DESC), "
        "CONSTRAINT z_{0} FOREIGN KEY (r) REFERENCES `{2}` (x), "
        "CONSTRAINT a_{0} FOREIGN KEY (r) REFERENCES `{1}` (x), "
        "CONSTRAINT whole CHECK (k1 < 1000))",
        t, a, b));
    // The update trigger is created first although its name sorts after the insert trigger's. The
    // timing checks at the end expect AFTER, then BEFORE, so sorting by trigger name would fail
    // them.
    run(fmt::format("CREATE TRIGGER `{0}_u` AFTER UPDATE ON `{0}` FOR EACH ROW SET @x = 1", t));
    run(fmt::format("CREATE TRIGGER `{0}_i` BEFORE INSERT ON `{0}` FOR EACH ROW SET @x = 2", t));

    auto description = driver_->describe_table(server_.database, t);
    ASSERT_TRUE(description) << description.error().display();
    const auto& columns = description->columns;

    // Key order, not column order.
    EXPECT_EQ(columns.primary_key, (std::vector<std::string>{"k1", "k2"}));
    // A parenthesised expression default is flagged DEFAULT_GENERATED, while current_timestamp()
    // on a timestamp column must not be, even though both defaults are function calls.
    const auto& token = column_named(columns, "token");
    EXPECT_EQ(token.default_value, "uuid()");
    EXPECT_EQ(token.extra, "DEFAULT_GENERATED");
    const auto& stamp = column_named(columns, "stamp");
    EXPECT_EQ(stamp.default_value, "current_timestamp()");
    EXPECT_EQ(stamp.extra.find("DEFAULT_GENERATED"), std::string::npos) << stamp.extra;
    EXPECT_EQ(column_named(columns, "note").default_value, "a\\nb");
    // Column r carries two foreign keys, but a column has room for one. The a_ constraint is
    // expected although z_ was declared first, and the table's own foreign key list must start
    // with the same one.
    EXPECT_EQ(column_named(columns, "r").foreign_key->constraint, "a_" + t);
    // An expression default leaves the column writable; a computed one does not.
    EXPECT_FALSE(contains(columns.read_only_columns, "token"));
    EXPECT_TRUE(contains(columns.read_only_columns, "doubled"));
    EXPECT_EQ(column_named(columns, "qty").data_type, "int");

    ASSERT_EQ(description->checks.size(), 1U);
    EXPECT_EQ(description->checks[0].name, "qty");
    EXPECT_NE(description->checks[0].expression.find("qty"), std::string::npos);

    ASSERT_EQ(description->foreign_keys.size(), 2U);
    EXPECT_EQ(description->foreign_keys[0].name, "a_" + t);

    const auto by_qty = std::find_if(description->indexes.begin(), description->indexes.end(),
                                     [](const auto& i) { return i.name == "by_qty"; });
    ASSERT_NE(by_qty, description->indexes.end());
    EXPECT_EQ(by_qty->columns[0].descending, true);
    EXPECT_EQ(by_qty->method, "BTREE");
    // The primary key is expected at the front of the index list, while by_qty is looked up by
    // name because its position does not matter.
    const auto& primary = description->indexes.front();
    EXPECT_TRUE(primary.primary && primary.unique);
    ASSERT_EQ(primary.columns.size(), 2U);
    EXPECT_EQ(primary.columns[0].column, "k1");

    ASSERT_EQ(description->triggers.size(), 2U);
    EXPECT_EQ(description->triggers[0].timing, "AFTER");
    EXPECT_EQ(description->triggers[1].timing, "BEFORE");
}

TEST_F(SchemaTest, TableOptionsCharacterSetsAndColumnChecks) {
    const std::string t = table("opts");
    const std::string v = table("opts_view");
    // No row is inserted, so the counter still reads 500 when it is described. The legacy column
    // overrides the table's character set and collation, which shows whether column values are
    // read separately from the table defaults.
    run(
        fmt::format("CREATE TABLE `{}` (id INT AUTO_INCREMENT PRIMARY KEY, "
                    "legacy VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_swedish_ci, "
                    "qty INT CHECK (qty > 0), n INT) ENGINE=InnoDB AUTO_INCREMENT=500 "
                    "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin COMMENT='orders table'",
                    t));
    run(fmt::format("CREATE VIEW `{}` AS SELECT id FROM `{}`", v, t));

    auto description = driver_->describe_table(server_.database, t);
    ASSERT_TRUE(description) << description.error().display();
    const driver::TableOptions& options = description->options;
    EXPECT_EQ(options.engine, "InnoDB");
    EXPECT_EQ(options.charset, "utf8mb4");
    EXPECT_EQ(options.collation, "utf8mb4_bin");
    EXPECT_EQ(options.comment, "orders table");
    EXPECT_EQ(options.auto_increment, 500u);
    EXPECT_EQ(description->comment, "orders table");
    EXPECT_EQ(description->columns.engine, "InnoDB");

    const auto& legacy = column_named(description->columns, "legacy");
    EXPECT_EQ(legacy.charset, "latin1");
    EXPECT_EQ(legacy.collation, "latin1_swedish_ci");
    // A numeric column has no character set, and that must be absent rather than filled in from
    // the table default of utf8mb4.
    EXPECT_EQ(column_named(description->columns, "id").charset, std::nullopt);
    const auto& qty = column_named(description->columns, "qty");
    ASSERT_TRUE(qty.check.has_value());
    EXPECT_NE(qty.check->find("qty"), std::string::npos) << *qty.check;
    // The check on qty must not be attached to its neighbour n.
    EXPECT_EQ(column_named(description->columns, "n").check, std::nullopt);

    auto columns = driver_->table_columns(server_.database, t);
    ASSERT_TRUE(columns) << columns.error().display();
    EXPECT_EQ(columns->size(), 4u);

    auto view = driver_->describe_table(server_.database, v);
    ASSERT_TRUE(view) << view.error().display();
    // A view has no storage options, so they must equal a default-constructed value. The server
    // lists the word VIEW as a view's table comment, which must not come through as a comment
    // someone wrote.
    EXPECT_EQ(view->options, driver::TableOptions{});
    EXPECT_EQ(view->comment, std::nullopt);
}

TEST_F(SchemaTest, MissingTableHasNoColumnsButNoDescription) {
    // Only a name is made here and nothing is created under it. Listing its columns succeeds with
    // an empty list, whereas describing it fails with an error of the server's kind.
    const std::string missing = unique_name("missing");
    auto columns = driver_->table_columns(server_.database, missing);
    ASSERT_TRUE(columns) << columns.error().display();
    EXPECT_TRUE(columns->empty());
    auto description = driver_->describe_table(server_.database, missing);
    ASSERT_FALSE(description);
    EXPECT_TRUE(std::holds_alternative<driver::DbError::MySql>(description.error().value))
        << description.error().display();
}

TEST_F(SchemaTest, RelationsListTablesAndViewsWithEveryForeignKey) {
    const std::string parent = table("rp");
    const std::string child = table("rc");
    const std::string versioned = table("rv");
    const std::string view = table("rw");
    const std::string sequence = unique_name("rs");
    run(fmt::format("CREATE TABLE `{}` (a INT, b INT, PRIMARY KEY (a, b))", parent));
    run(
        fmt::format("CREATE TABLE `{0}` (id INT PRIMARY KEY, pa INT, pb INT, "
                    "CONSTRAINT fk_{0} FOREIGN KEY (pa, pb) REFERENCES `{1}` (a, b))",
                    child, parent));
    // MariaDB gives system-versioned tables and sequences table types of their own in its
    // catalogue, so a filter on plain base tables would lose the first. The versioned table must
    // be listed as a table, and the sequence left out.
    run(fmt::format("CREATE TABLE `{}` (v INT) WITH SYSTEM VERSIONING", versioned));
    run(fmt::format("CREATE VIEW `{}` AS SELECT id FROM `{}`", view, child));
    run(fmt::format("CREATE SEQUENCE `{}`", sequence));

    // The sequence is dropped right after the listing and before the first ASSERT, so a failed
    // listing does not leave it behind.
    auto relations = driver_->list_relations(server_.database);
    (void)driver_->execute(server_.database, fmt::format("DROP SEQUENCE `{}`", sequence), 0);
    ASSERT_TRUE(relations) << relations.error().display();
    auto find = [&](const std::string& name) {
        return std::find_if(relations->relations.begin(), relations->relations.end(),
                            [&](const auto& r) { return r.name == name; });
    };
    ASSERT_NE(find(versioned), relations->relations.end());
    EXPECT_FALSE(find(versioned)->is_view);
    ASSERT_NE(find(view), relations->relations.end());
    EXPECT_TRUE(find(view)->is_view);
    EXPECT_EQ(find(sequence), relations->relations.end());

    // Foreign keys come as pairs of owning table and key. Both column lists must keep the same
    // order, since they match by position: pa refers to a, and pb to b.
    const auto fk = std::find_if(relations->foreign_keys.begin(), relations->foreign_keys.end(),
                                 [&](const auto& k) { return k.first == child; });
    ASSERT_NE(fk, relations->foreign_keys.end());
    EXPECT_EQ(fk->second.columns, (std::vector<std::string>{"pa", "pb"}));
    EXPECT_EQ(fk->second.referenced_columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fk->second.referenced_table, parent);
}

TEST_F(SchemaTest, EnumColumnsOfferChoicesAndRelationsMarkTheServersRowKey) {
    const std::string chosen = table("ch");
    const std::string keyless = table("nk");
    const std::string pair = table("np");
    // The doubled quote is SQL escaping, so the second choice must read back as b'c. A SET cell
    // can hold several members at once, so its column offers no list of single choices.
    run(fmt::format("CREATE TABLE `{}` (e ENUM('a','b''c'), s SET('x','y'))", chosen));
    // Without a primary key the server makes the first unique NOT NULL key the row key.
    run(fmt::format("CREATE TABLE `{}` (u INT NOT NULL UNIQUE, w INT NOT NULL UNIQUE, n INT)",
                    keyless));
    run(fmt::format("CREATE TABLE `{}` (a INT NOT NULL, b INT NOT NULL, c INT, UNIQUE (a, b))",
                    pair));

    auto columns = driver_->table_columns(server_.database, chosen);
    ASSERT_TRUE(columns) << columns.error().display();
    ASSERT_EQ(columns->size(), 2U);
    EXPECT_EQ((*columns)[0].enum_values, (std::vector<std::string>{"a", "b'c"}));
    EXPECT_EQ((*columns)[1].enum_values, std::nullopt);

    auto relations = driver_->list_relations(server_.database);
    ASSERT_TRUE(relations) << relations.error().display();
    // An unknown relation yields an empty list, so the comparison below fails with a readable
    // difference instead of dereferencing a missing entry.
    const auto keys_of = [&](const std::string& name) {
        std::vector<std::pair<std::string, bool>> keys;
        for (const auto& relation : relations->relations)
            if (relation.name == name)
                for (const auto& column : relation.columns)
                    keys.emplace_back(column.name, column.is_primary_key);
        return keys;
    };
    // Both u and w are unique and NOT NULL, but only the first is marked. In the composite case,
    // both a and b are marked because together they form the one key.
    EXPECT_EQ(keys_of(keyless),
              (std::vector<std::pair<std::string, bool>>{{"u", true}, {"w", false}, {"n", false}}));
    EXPECT_EQ(keys_of(pair),
              (std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", true}, {"c", false}}));
}

}  // namespace
}  // namespace velmo::db::mysql::testing
