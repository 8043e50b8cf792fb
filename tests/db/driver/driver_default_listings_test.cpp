/*
 * Runs the default methods of Driver that are built from an engine's own listings, using
 * ListingDriver as an engine whose tables, views, descriptions and failures are set by the test.
 * ListingDriver records the calls it receives in calls, so the tests can check the order of the
 * engine calls, and that a refusal makes none, as well as the result. The free functions
 * kill_session_statement and describe_tables are covered too. Each driver is set up before the
 * call under test, since the listing reads those fields while it runs.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/kill_session_statement.h"
#include "db/driver/table_descriptions.h"
#include "support/listing_driver.h"

namespace velmo::db::driver {
namespace {

using test_support::ListingDriver;

// Sets only name, type and nullability; the remaining fields keep their defaults, so descriptions
// built here compare equal when these three match.
ColumnDescription column(std::string name, std::string type, bool nullable) {
    ColumnDescription c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.nullable = nullable;
    return c;
}

// The columns, schema and actions are fixed, so two keys from this helper differ only in name and
// target table. That is enough to tell them apart when the order of the collected keys is
// compared.
ForeignKeyInfo foreign_key(std::string name, std::string target) {
    return ForeignKeyInfo{std::move(name), {"x"},       "main",   std::move(target),
                          {"id"},          "NO ACTION", "CASCADE"};
}

TEST(DriverDefaultListings, DatabasesAreTheSchemasUnchanged) {
    ListingDriver driver;
    driver.schemas = {"main", "analytics"};
    auto databases = driver.list_databases();
    ASSERT_TRUE(databases);
    EXPECT_EQ(*databases, (std::vector<std::string>{"main", "analytics"}));
    // Exactly one engine call is allowed: the database list is the schema list itself, in the
    // engine's order and not sorted.
    EXPECT_EQ(driver.calls, std::vector<std::string>{"list_schemas"});
}

TEST(DriverDefaultListings, KillStatementFollowsTheDriversDialect) {
    struct Case {
        SqlDialect dialect;
        std::string text;
    };
    const Case cases[] = {
        {kDialectSqlite, "SQLite does not support killing processes"},
        {kDialectDuckDb, "DuckDB does not support killing processes"},
    };
    for (const auto& c : cases) {
        // A new driver for each case starts with no recorded calls, which the check for an empty
        // list below depends on.
        ListingDriver driver;
        driver.engine = c.dialect;
        auto statement = driver.kill_statement({.id = 42}, true);
        ASSERT_FALSE(statement);
        EXPECT_TRUE(statement.error().is_unsupported());
        EXPECT_EQ(statement.error().display(), c.text);
        EXPECT_TRUE(driver.calls.empty());
        // kill_process refuses with the name of the operation and does not pass on the dialect's
        // sentence from kill_statement, so the two texts differ on the same driver.
        EXPECT_EQ(driver.kill_process({.id = 42}, true).error().display(), "Kill process");
    }
}

TEST(KillSessionStatement, EveryDialect) {
    struct Case {
        SqlDialect dialect;
        bool terminate;
        std::optional<SqlWithParams> statement;
        std::string refusal;
    };
    // A row has either a statement or a refusal text. MySQL and SQL Server get the id written into
    // the SQL, while PostgreSQL gets it as the bound unsigned parameter $1. The flag picks between
    // ending the statement and ending the session; SQL Server has a form only for the second, so
    // false is refused there.
    const Case cases[] = {
        {kDialectMySql, false, SqlWithParams{"KILL QUERY 42", {}}, ""},
        {kDialectMySql, true, SqlWithParams{"KILL CONNECTION 42", {}}, ""},
        {kDialectPostgres, false,
         SqlWithParams{"SELECT pg_catalog.pg_cancel_backend($1)", {CellValue::from_uint(42)}}, ""},
        {kDialectPostgres, true,
         SqlWithParams{"SELECT pg_catalog.pg_terminate_backend($1)", {CellValue::from_uint(42)}},
         ""},
        {kDialectSqlServer, true, SqlWithParams{"KILL 42", {}}, ""},
        {kDialectSqlServer, false, std::nullopt,
         "SQL Server does not support cancelling another session's statement"},
        {kDialectClickHouse, true, std::nullopt,
         "ClickHouse does not support killing processes by ID"},
        {kDialectSqlite, false, std::nullopt, "SQLite does not support killing processes"},
    };
    for (const auto& c : cases) {
        auto statement = kill_session_statement(c.dialect, 42, c.terminate);
        if (c.statement) {
            ASSERT_TRUE(statement) << statement.error().display();
            EXPECT_EQ(*statement, *c.statement);
        } else {
            // The streamed part is evaluated only when the assertion fails, that is when a
            // statement does exist, so reading its sql is valid at that point.
            ASSERT_FALSE(statement) << statement->sql;
            EXPECT_TRUE(statement.error().is_unsupported());
            EXPECT_EQ(statement.error().display(), c.refusal);
        }
    }
}

TEST(DriverDefaultListings, RelationsSortedByNameWithKeysInCollectionOrder) {
    ListingDriver driver;
    // Listed out of order on purpose: the result must come out as a, ab, b, with the view sorted
    // in among the tables.
    driver.tables = {"b", "a"};
    driver.views = {"ab"};
    TableDescription a;
    a.columns.columns = {column("id", "INTEGER", false), column("x", "TEXT", true)};
    a.columns.primary_key = {"id"};
    a.foreign_keys = {foreign_key("a_b", "b")};
    TableDescription b;
    b.columns.columns = {column("k1", "INTEGER", false), column("k2", "INTEGER", false),
                         column("note", "TEXT", true)};
    // The key order differs from the column order. Both columns must be marked as key columns, yet
    // stay in table order, k1 before k2.
    b.columns.primary_key = {"k2", "k1"};
    b.foreign_keys = {foreign_key("b_a", "a"), foreign_key("b_a2", "a")};
    TableDescription ab;
    ab.columns.columns = {column("id", "INTEGER", true)};
    ab.foreign_keys = {foreign_key("ab_b", "b")};
    driver.descriptions = {{"a", a}, {"b", b}, {"ab", ab}};

    auto relations = driver.list_relations("main");
    ASSERT_TRUE(relations) << relations.error().display();
    // Relations are sorted, but the foreign keys keep the order of collection: the two of b, then
    // a, then ab. The last two flags of a column are true for primary key columns, so id in ab has
    // both false, because that view declares no key.
    const RelationList expected{
        {
            Relation{"a",
                     false,
                     {{"id", "INTEGER", false, true, true}, {"x", "TEXT", true, false, false}}},
            Relation{"ab", true, {{"id", "INTEGER", true, false, false}}},
            Relation{"b",
                     false,
                     {{"k1", "INTEGER", false, true, true},
                      {"k2", "INTEGER", false, true, true},
                      {"note", "TEXT", true, false, false}}},
        },
        {{"b", foreign_key("b_a", "a")},
         {"b", foreign_key("b_a2", "a")},
         {"a", foreign_key("a_b", "b")},
         {"ab", foreign_key("ab_b", "b")}},
    };
    EXPECT_EQ(*relations, expected);
    // Views are listed before tables, but tables are described first, in the order the engine
    // listed them; the sorting comes after.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{
                                "list_views main", "list_tables main", "describe_table main.b",
                                "describe_table main.a", "describe_table main.ab"}));
}

TEST(DriverDefaultListings, RelationNamesCompareByBytes) {
    ListingDriver driver;
    // In UTF-8 the first bytes are 0x42 for B, 0x61 for a, 0x62 for b and 0xC3 for ä, so capitals
    // come first and ä last. A locale-aware or case-blind sort would give another order. The name
    // "a" precedes "a_" as its prefix.
    driver.tables = {"b", "B", "ä", "a_", "a"};
    auto relations = driver.list_relations("main");
    ASSERT_TRUE(relations);
    std::vector<std::string> names;
    for (const auto& relation : relations->relations) names.push_back(relation.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a_", "b", "ä"}));
}

TEST(DriverDefaultListings, RelationsFailWholeOnTheFirstError) {
    ListingDriver broken;
    broken.tables = {"a", "broken", "c"};
    broken.failing_description = "broken";
    auto described = broken.list_relations("main");
    ASSERT_FALSE(described);
    EXPECT_EQ(described.error().display(), "Query failed: no such table: broken");
    // The last call is the failing one, so c is not described and no partial list is returned.
    EXPECT_EQ(broken.calls.back(), "describe_table main.broken");

    // An error from the listing itself comes back unchanged, with its own kind and text.
    ListingDriver failing_listing;
    failing_listing.tables_error = DbError::connection("gone");
    auto listed = failing_listing.list_relations("main");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().display(), "Connection failed: gone");
}

// An engine without a batch describes each name in turn, each failure kept to its own name.
TEST(DriverDefaultListings, DescriptionsOfManyTablesAreEachTablesOwn) {
    ListingDriver driver;
    driver.tables = {"a", "broken", "c"};
    driver.failing_description = "broken";
    TableDescription a;
    a.columns.columns = {column("id", "INTEGER", false)};
    driver.descriptions = {{"a", a}};
    // The name a is asked for twice and must be answered twice: results match the request by
    // position and are not merged by name.
    auto described = describe_tables(driver, "main", {"a", "broken", "a"});
    // The outer result succeeds although one table fails; only the entry at index 1 carries the
    // error, and the name after it is still described.
    ASSERT_TRUE(described) << described.error().display();
    ASSERT_EQ(described->size(), 3u);
    ASSERT_TRUE((*described)[0] && (*described)[2]);
    EXPECT_EQ(*(*described)[0], a);
    EXPECT_EQ(*(*described)[2], a);
    ASSERT_FALSE((*described)[1]);
    EXPECT_EQ((*described)[1].error().display(), "Query failed: no such table: broken");
    EXPECT_EQ(driver.calls,
              (std::vector<std::string>{"describe_table main.a", "describe_table main.broken",
                                        "describe_table main.a"}));
}

TEST(DriverDefaultListings, EmptySchemaGivesTwoEmptyLists) {
    ListingDriver driver;
    auto relations = driver.list_relations("empty");
    ASSERT_TRUE(relations);
    // A schema without tables or views is a success with empty lists, not an error.
    EXPECT_EQ(*relations, RelationList{});
}

TEST(DriverDefaultListings, RefusalsNeverReachTheEngine) {
    ListingDriver driver;
    EXPECT_EQ(driver.set_event_enabled("any", "thing", false).error().display(),
              "Enable / disable event");
    EXPECT_EQ(driver.object_definition("s", SchemaObject{}).error().display(), "Object definition");
    // Both calls must be refused before anything is asked of the engine, so the record stays
    // empty.
    EXPECT_TRUE(driver.calls.empty());
}

}  // namespace
}  // namespace velmo::db::driver
