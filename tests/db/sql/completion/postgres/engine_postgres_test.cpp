/*
 * Runs the completion engine against a live PostgreSQL server, where unquoted names fold to lower
 * case and keys can cross schemas. The fixture builds tables with mixed-case, reserved and
 * blank-holding names, a two-column key, and a second schema whose table points back at the first.
 * The tests then complete at a marked cursor and compare the inserted text, mostly for joins along
 * those keys. What the engine has cached matters: some tests complete twice and expect the second
 * answer to differ, or to stay the same.
 */
#include <gtest/gtest.h>

#include "db/postgres/driver_fixture.h"
#include "db/sql/completion/completion_probe.h"
#include "db/sql/completion/keywords.h"

namespace velmo::db::sql::completion {
namespace {

using namespace testing;

// The test's schema is the default schema; a second schema holds a table whose key points back.
class PostgresCompletion : public postgres::testing::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The base SetUp provides the schema name and the driver, so nothing below may run when it
        // failed or skipped.
        if (HasFatalFailure() || IsSkipped()) return;
        other = schema + "_b";
        // Clears what an interrupted run may have left, as CREATE SCHEMA fails when the name
        // exists.
        run("DROP SCHEMA IF EXISTS " + quoted(other) + " CASCADE");
        run("CREATE SCHEMA " + quoted(other));
        run("CREATE TABLE " + table("customers") + " (id int PRIMARY KEY, \"Name\" text)");
        // The order of these statements matters: a REFERENCES clause needs its target table to
        // exist already.
        run("CREATE TABLE " + table("orders") +
            " (id int PRIMARY KEY, customer_id int REFERENCES " + table("customers") +
            "(id), total numeric)");
        run("CREATE TABLE " + table("Payments") + " (\"OrderId\" int REFERENCES " +
            table("orders") + "(id), \"user\" int REFERENCES " + table("customers") +
            "(id), \"paid on\" date)");
        run("CREATE TABLE " + table("pairs") + " (a int, b int, PRIMARY KEY (a, b))");
        run("CREATE TABLE " + table("shipments") +
            " (oa int, ob int, FOREIGN KEY (oa, ob) REFERENCES " + table("pairs") + "(a, b))");
        run("CREATE TABLE " + quoted(other) + ".invoices (order_id int REFERENCES " +
            table("orders") + "(id))");
        engine.set_target(driver, "pg-1", schema);
    }
    // The second schema goes first, with CASCADE to take its table along, because that table
    // references orders in the schema of the base fixture. The driver is null when the connection
    // was never made.
    void TearDown() override {
        if (driver)
            (void)driver->execute(std::nullopt,
                                  "DROP SCHEMA IF EXISTS " + quoted(other) + " CASCADE", 0);
        DriverTest::TearDown();
    }
    std::string other;
    CompletionEngine engine{std::make_shared<MemoryColumnCache>()};
};

TEST_F(PostgresCompletion, JoinOffersTablesWithConditionsAlongTheKeys) {
    const auto items = complete_at(engine, "SELECT  FROM orders o JOIN |");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].insert_text, "customers ON o.customer_id = customers.id");
    EXPECT_EQ(items[0].editor_kind, 15);
    // Incoming keys appear once the referencing tables' columns were read.
    EXPECT_FALSE(offers(items, "\"Payments\" ON o.id = \"Payments\".\"OrderId\""));
    (void)complete_at(engine, "SELECT p.| FROM \"Payments\" p");
    (void)complete_at(engine, "SELECT i.| FROM " + other + ".invoices i");
    const auto again = complete_at(engine, "SELECT  FROM orders o JOIN |");
    EXPECT_TRUE(offers(again, "\"Payments\" ON o.id = \"Payments\".\"OrderId\""));
}

TEST_F(PostgresCompletion, JoinConditionsQuoteMixedCaseReservedAndBlankNames) {
    // Each part is quoted on its own need: "OrderId" for its capitals and "user" as a reserved
    // word, while orders, customers and id stay bare.
    const auto items = complete_at(engine, "SELECT * FROM \"Payments\" p JOIN |");
    EXPECT_TRUE(offers(items, "orders ON p.\"OrderId\" = orders.id"));
    EXPECT_TRUE(offers(items, "customers ON p.\"user\" = customers.id"));
    const auto on = complete_at(engine, "SELECT * FROM \"Payments\" p JOIN customers c ON |");
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on[0].insert_text, "p.\"user\" = c.id");
    // The condition runs as written.
    run("SELECT * FROM " + table("Payments") + " p JOIN " + table("customers") + " c ON " +
        on[0].insert_text);
}

TEST_F(PostgresCompletion, CompositeKeysAndOtherSchemas) {
    const auto items = complete_at(engine, "SELECT * FROM shipments s JOIN |");
    ASSERT_FALSE(items.empty());
    // Both column pairs of the key appear in one condition, paired in key order: oa with a, ob
    // with b. Half of the key would match too many rows.
    EXPECT_EQ(items[0].insert_text, "pairs ON s.oa = pairs.a AND s.ob = pairs.b");
    const auto back = complete_at(engine, "SELECT * FROM " + other + ".invoices i JOIN |");
    ASSERT_FALSE(back.empty());
    // The key leads from the second schema into the default one, so the offered table carries no
    // schema prefix.
    EXPECT_EQ(back[0].insert_text, "orders ON i.order_id = orders.id");
    const auto from = complete_at(engine, "SELECT * FROM inv|");
    // The typed "inv" matches the part after the dot. The inserted text quotes the schema where
    // needed, while the label shows it plain.
    const auto* invoices = find_insert(from, quoted(other) + ".invoices");
    ASSERT_NE(invoices, nullptr);
    EXPECT_EQ(invoices->label, other + ".invoices");
}

TEST_F(PostgresCompletion, AliasColumnsCteColumnsAndCasing) {
    EXPECT_EQ(inserts(complete_at(engine, "SELECT o.| FROM orders o")),
              (std::vector<std::string>{"customer_id", "id", "total"}));
    const auto cte =
        complete_at(engine, "WITH c AS (SELECT id, \"Name\" FROM customers) SELECT c.| FROM c");
    EXPECT_EQ(inserts(cte), (std::vector<std::string>{"id", "\"Name\""}));
    EXPECT_EQ(cte[0].detail, "c · Subquery");
    const auto scope = complete_at(engine, "SELECT na| FROM customers");
    ASSERT_FALSE(scope.empty());
    EXPECT_EQ(scope[0].insert_text, "\"Name\"");
    // The matched prefix repeats the label's own letters, not the typed ones: "na" against "Name"
    // gives "Na".
    EXPECT_EQ(scope[0].matched_prefix, "Na");
    const auto keyword = complete_at(engine, "SELECT * FROM customers WHER|");
    ASSERT_FALSE(keyword.empty());
    EXPECT_EQ(keyword[0].insert_text, "WHERE");
}

TEST_F(PostgresCompletion, SchemasCarryTheSchemaDetailAndCachesFollowTheConnection) {
    const auto items = complete_at(engine, "SELECT * FROM " + schema + "|");
    // The schema's name comes from the fixture, so the expected text passes through the same
    // quoting rule instead of being spelled out.
    const auto* own = find_insert(items, quote_if_needed(driver::kDialectPostgres, schema));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->detail, "schema");
    EXPECT_EQ(own->editor_kind, 9);
    // A table created after the first read is seen only after invalidation or a new connection.
    run("CREATE TABLE " + table("late") + " (x int)");
    EXPECT_FALSE(offers(complete_at(engine, "SELECT * FROM la|"), "late"));
    // The connection id decides whether cached lists are kept: setting the target again with
    // "pg-1" still hides the new table, while "pg-2" with the same driver reads the catalogue
    // afresh.
    engine.set_target(driver, "pg-1", schema);
    EXPECT_FALSE(offers(complete_at(engine, "SELECT * FROM la|"), "late"));
    engine.set_target(driver, "pg-2", schema);
    EXPECT_TRUE(offers(complete_at(engine, "SELECT * FROM la|"), "late"));
}

}  // namespace
}  // namespace velmo::db::sql::completion
