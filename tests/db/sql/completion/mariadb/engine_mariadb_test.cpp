/*
 * Runs the completion engine against a live MariaDB server, with two tables joined by a foreign
 * key. Each test gets its own engine and column cache, and set_target comes after the tables
 * exist, so that completions read the finished schema.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/mysql/server/mariadb_fixture.h"
#include "db/sql/completion/completion_probe.h"

namespace velmo::db::sql::completion {
namespace {

using namespace testing;

class MariaDbCompletion : public mysql::testing::MariaDbTest {
  protected:
    void SetUp() override {
        MariaDbTest::SetUp();
        // A fatal failure or skip in the base SetUp only leaves that function, so it has to be
        // checked before the connection is used.
        if (HasFatalFailure() || IsSkipped()) return;
        // The orders table references customers, so customers has to be created first.
        customers = table("Customers");
        orders = table("orders");
        run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, `Full Name` TEXT)", customers));
        run(
            fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, `order` INT, customer_id INT, "
                        "FOREIGN KEY (customer_id) REFERENCES `{}` (id))",
                        orders, customers));
        engine.set_target(driver_, "maria-1", server_.database);
    }
    void TearDown() override {
        // The driver can be null when SetUp ended early. The referencing table goes before the
        // base clean-up, since MariaDB refuses to drop a table that a foreign key still points to.
        if (driver_)
            (void)driver_->execute(server_.database,
                                   fmt::format("DROP TABLE IF EXISTS `{}`", orders), 0);
        MariaDbTest::TearDown();
    }
    std::string customers, orders;
    CompletionEngine engine{std::make_shared<MemoryColumnCache>()};
};

TEST_F(MariaDbCompletion, JoinColumnsAndDatabases) {
    const auto join = complete_at(engine, "SELECT * FROM " + orders + " o JOIN |");
    ASSERT_FALSE(join.empty());
    EXPECT_EQ(join[0].insert_text, fmt::format("{0} ON o.customer_id = {0}.id", customers));
    // Running the suggestion proves that the server accepts it, not just that the text matches.
    run(fmt::format("SELECT * FROM `{}` o JOIN {}", orders, join[0].insert_text));

    const auto columns = complete_at(engine, "SELECT c.| FROM " + customers + " c");
    // Columns come back sorted by name, not in the declared order, which starts with id.
    EXPECT_EQ(inserts(columns), (std::vector<std::string>{"`Full Name`", "id"}));
    EXPECT_TRUE(offers(complete_at(engine, "SELECT o.ord| FROM " + orders + " o"), "`order`"));

    // Typed up to the database's name, so that the tables other tests make meanwhile in the same
    // database cannot crowd it out of the capped list.
    const auto from = complete_at(engine, "SELECT * FROM " + server_.database + "|");
    const auto* database = find_insert(from, server_.database);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->detail, "Database");
    EXPECT_FALSE(offers(from, server_.database + "." + orders)) << "no other-schema tables";
}

}  // namespace
}  // namespace velmo::db::sql::completion
