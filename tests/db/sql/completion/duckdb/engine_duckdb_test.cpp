/*
 * Runs the completion engine against a live DuckDB database and checks which items it offers and
 * in what order. The fixture creates two tables in the default schema and one in a schema with a
 * mixed-case name, then points the engine at that connection; the tests ask for items at a marked
 * cursor.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/duckdb/duckdb_fixture.h"
#include "db/sql/completion/completion_probe.h"

namespace velmo::db::sql::completion {
namespace {

using namespace testing;

class DuckDbCompletion : public duckdb::testing::DuckDbFixture {
  protected:
    void SetUp() override {
        DuckDbFixture::SetUp();
        run("CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR)");
        run("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
            "customers(id))");
        // Quoted so that the capitals are kept, which lets the tests tell the stored name from
        // what was typed.
        run("CREATE SCHEMA \"Sales\"");
        run("CREATE TABLE \"Sales\".\"Invoices\" (id INTEGER, order_id INTEGER)");
        engine.set_target(driver_, "duck-1", "main");
    }
    CompletionEngine engine{std::make_shared<MemoryColumnCache>()};
};

// Returns items.size() when the label is missing, so callers must check against it before trusting
// an order.
std::size_t index_of(const std::vector<EditorItem>& items, const std::string& label) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].label == label) return i;
    return items.size();
}

TEST_F(DuckDbCompletion, DefaultTablesThenOtherSchemasThenSchemas) {
    const auto items = complete_at(engine, "SELECT * FROM |");
    const auto customers = index_of(items, "customers");
    const auto invoices = index_of(items, "Sales.Invoices");
    const auto schema = index_of(items, "Sales");
    // Guards the comparisons below: once schema is known to be present, two smaller indexes must
    // be present as well.
    ASSERT_LT(schema, items.size());
    EXPECT_LT(customers, invoices);
    EXPECT_LT(invoices, schema);
    EXPECT_EQ(items[invoices].insert_text, "Sales.Invoices");
    EXPECT_EQ(items[schema].detail, "schema");
    EXPECT_EQ(items[schema].insert_text, "Sales");
}

TEST_F(DuckDbCompletion, QualifierNamesASchemaOrATable) {
    // Typed in lower case, yet it finds the schema stored as "Sales".
    EXPECT_EQ(inserts(complete_at(engine, "SELECT * FROM sales.|")),
              (std::vector<std::string>{"Invoices"}));
    // The qualifier alone picks the table; FROM names something else.
    EXPECT_EQ(inserts(complete_at(engine, "SELECT \"Sales\".\"Invoices\".| FROM x")),
              (std::vector<std::string>{"id", "order_id"}));
    EXPECT_EQ(inserts(complete_at(engine, "SELECT customers.|")),
              (std::vector<std::string>{"id", "name"}));
    EXPECT_TRUE(complete_at(engine, "SELECT nothing_here.|").empty());
}

TEST_F(DuckDbCompletion, DerivedTableColumns) {
    const auto named =
        complete_at(engine, "SELECT x.| FROM (SELECT id, name AS n FROM customers) AS x");
    EXPECT_EQ(inserts(named), (std::vector<std::string>{"id", "n"}));
    EXPECT_EQ(named[0].detail, "x · Subquery");
    // A star is resolved to the columns of orders, listed by name and not in table order, and the
    // detail names that table instead of the subquery alias.
    const auto star = complete_at(engine, "SELECT y.| FROM (SELECT * FROM orders) AS y");
    EXPECT_EQ(inserts(star), (std::vector<std::string>{"customer_id", "id"}));
    EXPECT_TRUE(star[0].detail.starts_with("orders · ")) << star[0].detail;
    // o.* must go through the alias to orders alone; from customers only the named column joins
    // the list.
    const auto qualified = complete_at(engine,
                                       "SELECT z.| FROM (SELECT o.*, c.name FROM orders o JOIN "
                                       "customers c ON o.customer_id = c.id) z");
    EXPECT_EQ(inserts(qualified), (std::vector<std::string>{"customer_id", "id", "name"}));
}

}  // namespace
}  // namespace velmo::db::sql::completion
