#include <gtest/gtest.h>

#include "db/sql/completion/completion_probe.h"
#include "db/sqlite/sqlite_test_file.h"

namespace velmo::db::sql::completion {
namespace {

using namespace testing;

class SqliteCompletion : public sqlite::testing::SqliteTestFile {
  protected:
    void SetUp() override {
        SqliteTestFile::SetUp();
        setup_sql(
            "CREATE TABLE customers (id INTEGER PRIMARY KEY, \"Name\" TEXT, \"first name\" TEXT);"
            "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
            "customers(id), \"order\" INTEGER);"
            "CREATE VIEW big_orders AS SELECT * FROM orders;");
        driver = open_driver();
        ASSERT_TRUE(driver);
        engine.set_target(driver, "lite-1", "main");
    }
    std::shared_ptr<sqlite::SqliteDriver> driver;
    CompletionEngine engine{std::make_shared<MemoryColumnCache>()};
};

TEST_F(SqliteCompletion, TablesAfterFromWithoutSchemas) {
    const auto items = complete_at(engine, "SELECT * FROM |");
    EXPECT_EQ(inserts(items), (std::vector<std::string>{"big_orders", "customers", "orders"}));
    EXPECT_EQ(items[0].detail, "Table");
    EXPECT_EQ(items[0].editor_kind, 7);
}

TEST_F(SqliteCompletion, ColumnsOfTablesInScopeQuotedWhereNeeded) {
    const auto items = complete_at(engine, "SELECT c.| FROM customers c");
    EXPECT_EQ(inserts(items), (std::vector<std::string>{"\"first name\"", "id", "Name"}));
    EXPECT_TRUE(items[0].detail.starts_with("customers · ")) << items[0].detail;
    const auto where = complete_at(engine, "SELECT * FROM orders WHERE ord|");
    ASSERT_FALSE(where.empty());
    EXPECT_EQ(where[0].insert_text, "\"order\"");
    EXPECT_TRUE(offers(complete_at(engine, "SELECT * FROM orders WHERE cou|"), "count("));
}

TEST_F(SqliteCompletion, JoinAlongTheForeignKey) {
    const auto items = complete_at(engine, "SELECT * FROM orders o JOIN |");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].insert_text, "customers ON o.customer_id = customers.id");
    EXPECT_EQ(items[0].detail, "Foreign Key · customers");
    const auto on = complete_at(engine, "SELECT * FROM orders o JOIN customers c ON |");
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on[0].insert_text, "o.customer_id = c.id");
    EXPECT_EQ(on[0].detail, "Foreign Key · orders");
}

TEST_F(SqliteCompletion, NoTargetOrEmptyGeneralPositionOffersNothing) {
    CompletionEngine idle{nullptr};
    EXPECT_TRUE(complete_at(idle, "SELECT * FROM |").empty());
    EXPECT_TRUE(complete_at(engine, "SELECT 1 |").empty());
    EXPECT_TRUE(complete_at(engine, "SELECT * FROM t WHERE a = 'x|").empty());
}

}  // namespace
}  // namespace velmo::db::sql::completion
