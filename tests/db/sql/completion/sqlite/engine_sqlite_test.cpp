/*
 * Runs the completion engine on a SQLite file, covering tables, columns, joins and positions that
 * offer nothing, and then many completions at once. The fixture fills the file before it opens the
 * driver and points the engine at the "main" schema. The last test shares one engine between
 * threads to check that cached lists stay usable while they are being invalidated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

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
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // engine without checking the driver again.
        ASSERT_TRUE(driver);
        engine.set_target(driver, "lite-1", "main");
    }
    std::shared_ptr<sqlite::SqliteDriver> driver;
    CompletionEngine engine{std::make_shared<MemoryColumnCache>()};
};

TEST_F(SqliteCompletion, TablesAfterFromWithoutSchemas) {
    const auto items = complete_at(engine, "SELECT * FROM |");
    // The view is listed among the tables, in name order. It comes first, so the detail checked
    // next shows that a view is labelled "Table" as well.
    EXPECT_EQ(inserts(items), (std::vector<std::string>{"big_orders", "customers", "orders"}));
    EXPECT_EQ(items[0].detail, "Table");
    EXPECT_EQ(items[0].editor_kind, 7);
}

TEST_F(SqliteCompletion, ColumnsOfTablesInScopeQuotedWhereNeeded) {
    const auto items = complete_at(engine, "SELECT c.| FROM customers c");
    // Sorting ignores case and the added quotes: first name, id, Name. Unlike in PostgreSQL, a
    // capital alone needs no quotes here.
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
    // With both tables already written, only the condition is offered, and it uses the alias on
    // each side. The detail now names orders, where after JOIN it named customers.
    const auto on = complete_at(engine, "SELECT * FROM orders o JOIN customers c ON |");
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on[0].insert_text, "o.customer_id = c.id");
    EXPECT_EQ(on[0].detail, "Foreign Key · orders");
}

TEST_F(SqliteCompletion, NoTargetOrEmptyGeneralPositionOffersNothing) {
    // This engine has neither a cache nor a target, and it must answer with an empty list instead
    // of reaching for either.
    CompletionEngine idle{nullptr};
    EXPECT_TRUE(complete_at(idle, "SELECT * FROM |").empty());
    // After a complete expression with nothing typed, any keyword could follow, so the list stays
    // empty. The next line has its cursor inside an open string.
    EXPECT_TRUE(complete_at(engine, "SELECT 1 |").empty());
    EXPECT_TRUE(complete_at(engine, "SELECT * FROM t WHERE a = 'x|").empty());
}

// Typing fast starts several completions at once: each reads the catalogue, the cache keeps one
// list, and an invalidation may drop it, while every completion still walks the list it read.
TEST_F(SqliteCompletion, CompletionsRunTogetherEachKeepTheListTheyRead) {
    std::string sql;
    std::vector<std::string> expected;
    for (int i = 0; i < 48; ++i) {
        // Names of 32 characters are too long for the small-string buffers of the common
        // libraries, so their text lies on the heap, where a list freed too early is more likely
        // to show. Counting from 100 keeps name order equal to creation order, which the
        // comparison with expected relies on.
        const auto name = "long_table_name_for_the_heap_" + std::to_string(100 + i);
        sql += "CREATE TABLE " + name + " (id INTEGER);";
        expected.push_back(name);
    }
    setup_sql(sql);
    constexpr int kThreads = 8;
    for (int round = 0; round < 40; ++round) {
        // A new engine and cache each round make the threads meet an empty cache again, so the
        // first read is contested 40 times.
        CompletionEngine fresh{std::make_shared<MemoryColumnCache>()};
        fresh.set_target(driver, "lite-1", "main");
        // Eight completing threads and the invalidating one make nine arrivals. The count must
        // match the threads that wait, or all of them hang.
        std::latch start(kThreads + 1);
        std::atomic<bool> running = true;
        std::atomic<int> wrong = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                const auto items = complete_at(fresh, "SELECT * FROM long_table_name_for|");
                // Failures are only counted here; the main thread reports them once the round is
                // over.
                if (inserts(items) != expected) ++wrong;
            });
        std::thread invalidating([&] {
            start.arrive_and_wait();
            while (running) fresh.invalidate();
        });
        for (auto& thread : threads) thread.join();
        // Cleared only after the completions are done, so invalidation runs alongside all of them,
        // and before the join below, which would otherwise never return.
        running = false;
        invalidating.join();
        // A failed assertion returns from the test, so it must come after the joins: destroying a
        // thread that is still joinable ends the program.
        ASSERT_EQ(wrong, 0) << "round " << round;
    }
}

}  // namespace
}  // namespace velmo::db::sql::completion
