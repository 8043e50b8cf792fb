/*
 * Writes a sample SQLite database to disk and checks it by reading it back through SQL. The
 * SampleDatabase tests share one file, written before the first of them; they open it read-only
 * through the Database helper, which turns rows into text that can be compared with literals. One
 * of them writes two more files beside it to see which rows depend on the date. The
 * SampleDatabaseWriting tests use no shared file: they cover failed writes, which must leave the
 * folder as it was, and the name of the temporary file.
 */
#include "db/sample/sample_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/sample/sample_rows.h"
#include "storage/temp_folder.h"

namespace velmo::db::sample {
namespace {

namespace fs = std::filesystem;

// The expected rows and the date rules below hold for this date, so changing it means new
// literals. Its day number is 20803.
constexpr CalendarDate kDate{2026, 12, 16};

// Failures in here are non-fatal expectations: the test goes on, and a query that cannot be
// prepared gives an empty list.
class Database {
  public:
    explicit Database(const fs::path& path) {
        sqlite3* raw = nullptr;
        // Opening read-only never creates a file, so a missing target fails here instead of
        // passing as an empty database. SQLite usually hands back a handle even on failure, which
        // is why raw goes to db_ in either case.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        db_.reset(raw);
    }

    // Every row of the query, its values as text ("NULL" for NULL), joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        // If preparing fails, stmt stays null: the loop is skipped and finalizing null does
        // nothing.
        EXPECT_EQ(sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_.get()) << " in " << sql;
        while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i > 0) row += "|";
                // The pointer is valid only until the next step or finalize, so the text is copied
                // into row at once. SQL NULL comes back as a null pointer.
                const auto* text = sqlite3_column_text(stmt, i);
                row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
            }
            out.push_back(std::move(row));
        }
        // Must come before the connection closes: sqlite3_close refuses while a statement is still
        // open.
        sqlite3_finalize(stmt);
        return out;
    }

    // First row only. The "<no row>" marker keeps an empty result apart from a row holding an
    // empty string.
    std::string one(const std::string& sql) {
        auto all = rows(sql);
        return all.empty() ? "<no row>" : all.front();
    }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// Equal dumps mean the same rows in the same rowid order in all five tables. Statistics and stored
// definitions are not part of it.
std::vector<std::string> dump(Database& db) {
    std::vector<std::string> all;
    for (const char* table : {"customers", "products", "orders", "order_items", "reviews"}) {
        // Without ORDER BY, SQLite promises no row order, and two equal files could compare as
        // different.
        auto rows = db.rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

class SampleDatabase : public ::testing::Test {
  protected:
    // Runs once, before the first test of the fixture. The "samples" folder is not made here, so a
    // successful write also shows that write_sample_schema creates missing parents.
    static void SetUpTestSuite() {
        // Must precede target(), which dereferences the pointer.
        folder_ = new storage::testing::TempFolder;
        auto written = write_sample_schema(target(), kDate);
        ASSERT_TRUE(written) << written.error().display();
    }
    static void TearDownTestSuite() { delete folder_; }
    static fs::path target() { return *folder_ / "samples" / "velmo-sample.sqlite"; }

    // Static because GoogleTest builds a new fixture object per test while the file has to outlive
    // them all.
    static storage::testing::TempFolder* folder_;
};

storage::testing::TempFolder* SampleDatabase::folder_ = nullptr;

TEST_F(SampleDatabase, HoldsTheSchemaAndEveryRow) {
    // The write goes through a temporary file beside the target; after success that file must be
    // gone.
    EXPECT_FALSE(fs::exists(sample_temporary_path(target())));
    Database db(target());
    EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
    // Automatic indexes have a NULL sql and drop out, as do internal tables such as sqlite_stat1.
    // The rowid order follows creation, so the list also pins the order of the script.
    EXPECT_EQ(db.rows("SELECT type, name FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
                      "LIKE 'sqlite_%' ORDER BY rowid"),
              (std::vector<std::string>{
                  "table|customers", "table|products", "table|orders", "table|order_items",
                  "table|reviews", "index|idx_orders_customer", "index|idx_orders_placed",
                  "index|idx_order_items_product", "index|idx_reviews_product",
                  "view|v_monthly_revenue", "view|v_top_products"}));
    // order_items is left out because its size follows from the draws; RowsKeepTheirRules bounds
    // it at 1 to 5 per order.
    struct Count {
        const char* table;
        const char* count;
    };
    for (const Count c : {Count{"customers", "2000"}, Count{"products", "120"},
                          Count{"orders", "12000"}, Count{"reviews", "3000"}})
        EXPECT_EQ(db.one(std::string("SELECT COUNT(*) FROM ") + c.table), c.count) << c.table;
    // ANALYZE ran, so the planner has statistics.
    EXPECT_NE(db.one("SELECT COUNT(*) FROM sqlite_stat1"), "0");
}

TEST_F(SampleDatabase, StoredDefinitionsKeepTheScriptLayout) {
    Database db(target());
    // SQLite stores the text of a CREATE statement as written, inner line breaks and indentation
    // included, but without the closing semicolon. Reindenting the script therefore breaks these
    // literals.
    EXPECT_EQ(db.one("SELECT sql FROM sqlite_master WHERE name = 'orders'"),
              "CREATE TABLE orders (\n"
              "        id INTEGER PRIMARY KEY,\n"
              "        customer_id INTEGER NOT NULL REFERENCES customers (id),\n"
              "        status TEXT NOT NULL CHECK (\n"
              "            status IN ('pending', 'paid', 'shipped', 'delivered', 'cancelled', "
              "'refunded')\n"
              "        ),\n"
              "        total DECIMAL(12, 2) NOT NULL,\n"
              "        placed_at DATETIME NOT NULL,\n"
              "        paid_at DATETIME,\n"
              "        note TEXT\n"
              "    )");
    EXPECT_EQ(db.one("SELECT sql FROM sqlite_master WHERE name = 'v_monthly_revenue'"),
              "CREATE VIEW v_monthly_revenue AS\n"
              "        SELECT strftime('%Y-%m', placed_at) AS month,\n"
              "               COUNT(*) AS orders,\n"
              "               ROUND(SUM(total), 2) AS revenue\n"
              "        FROM orders\n"
              "        WHERE status IN ('paid', 'delivered')\n"
              "        GROUP BY month");
    const std::string_view script = sample_schema_script();
    EXPECT_TRUE(script.starts_with("\n    CREATE TABLE customers (\n        id INTEGER"));
    EXPECT_TRUE(script.ends_with("        ORDER BY units DESC;\n    "));
}

TEST_F(SampleDatabase, FirstRowsOfTheSeed) {
    Database db(target());
    // Entries 2 and 3 are read from the database itself, so this comparison pins the whole of row
    // 1 and the row count; selected columns of rows 2 and 3 are compared with literals below.
    EXPECT_EQ(db.rows("SELECT * FROM customers WHERE id <= 3 ORDER BY id"),
              (std::vector<std::string>{
                  "1|Olivia Garcia|olivia.garcia1@example.com|JP|free|1|"
                  "{\"newsletter\":true,\"lang\":\"ja\"}|2025-12-06 06:35:48",
                  db.one("SELECT * FROM customers WHERE id = 2"),
                  db.one("SELECT * FROM customers WHERE id = 3"),
              }));
    // json_extract turns JSON true and false into 1 and 0, so the last field says that newsletter
    // is false.
    EXPECT_EQ(db.one("SELECT name, country, tier, is_active, json_extract(profile, "
                     "'$.newsletter') FROM customers WHERE id = 2"),
              "Olivia Brown|US|free|1|0");
    EXPECT_EQ(db.one("SELECT name, country, tier FROM customers WHERE id = 3"),
              "Sam Brown|US|free");
    EXPECT_EQ(
        db.rows("SELECT * FROM products WHERE id <= 2 ORDER BY id"),
        (std::vector<std::string>{
            "1|ELE-0001|Classic Mug|Electronics|42.71|283|{\"color\":\"red\",\"weight_g\":892}",
            db.one("SELECT * FROM products WHERE id = 2"),
        }));
    EXPECT_EQ(db.one("SELECT sku, name, category, price FROM products WHERE id = 2"),
              "HOM-0002|Pro Backpack|Home|382.04");
    // Unicode lower case in the addresses.
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM customers WHERE name LIKE '%M\xC3\xBCller' AND email "
                     "NOT LIKE '%.m\xC3\xBCller%'"),
              "0");
    // The zero above would also hold if nobody had this name; this shows that such customers
    // exist.
    EXPECT_NE(db.one("SELECT COUNT(*) FROM customers WHERE name LIKE '%M\xC3\xBCller'"), "0");
}

TEST_F(SampleDatabase, RowsKeepTheirRules) {
    Database db(target());
    // Spliced into the SQL as 20803. SQLite's julianday counts from another origin: 2440587.5 is
    // midnight of 1970-01-01, and subtracting it gives the same day numbers as day_number.
    const std::int64_t base_day = day_number(kDate);
    const std::string base = std::to_string(base_day);
    // A rule holds when its query returns "0"; the name is printed when it does not.
    struct Rule {
        const char* name;
        std::string violations;  // a query counting rows that break the rule
    };
    // Bounds traced for day 20803: recent means days 20801 to 20803; placing runs from day 20256
    // to the end of 20803, which is 548 days; 173399 seconds is one short of 48 h 10 min. For
    // SKUs, id 6 gives 5 * 3 + 1 = 16, where 'APP' starts. The LEFT JOIN keeps orders without
    // items, counted as 0; the sum rule would miss them, since their SUM is NULL. Its 0.005
    // tolerance absorbs floating-point error.
    const Rule rules[] = {
        {"1 to 5 items",
         "SELECT COUNT(*) FROM (SELECT o.id, COUNT(oi.order_id) AS n FROM orders o "
         "LEFT JOIN order_items oi ON oi.order_id = o.id GROUP BY o.id) "
         "WHERE n < 1 OR n > 5"},
        {"total is the items' sum",
         "SELECT COUNT(*) FROM orders o WHERE abs(o.total - (SELECT SUM(qty * unit_price) FROM "
         "order_items WHERE order_id = o.id)) > 0.005"},
        {"recent orders are open",
         "SELECT COUNT(*) FROM orders WHERE julianday(date(placed_at)) - 2440587.5 > " + base +
             " - 3 AND status NOT IN ('pending', 'paid', 'shipped', 'delivered')"},
        {"no paid_at when pending or cancelled",
         "SELECT COUNT(*) FROM orders WHERE status IN ('pending', 'cancelled') AND paid_at IS NOT "
         "NULL"},
        {"paid 10 minutes to 48h10 after placing",
         "SELECT COUNT(*) FROM orders WHERE status NOT IN ('pending', 'cancelled') AND (paid_at IS "
         "NULL OR (unixepoch(paid_at) - unixepoch(placed_at)) NOT BETWEEN 600 AND 173399)"},
        {"placed in the last 548 days",
         "SELECT COUNT(*) FROM orders WHERE unixepoch(placed_at) < (" + base +
             " - 547) * 86400 OR unixepoch(placed_at) >= (" + base + " + 1) * 86400"},
        {"customers created before the base midnight",
         "SELECT COUNT(*) FROM customers WHERE unixepoch(created_at) > " + base + " * 86400"},
        {"SKUs from ELE-0001 to APP-0120",
         "SELECT COUNT(*) FROM products WHERE sku <> substr('ELEHOMKITOUTBOKAPP', ((id - 1) % 6) * "
         "3 + 1, 3) || '-' || printf('%04d', id)"},
        {"unit price is the product's price",
         "SELECT COUNT(*) FROM order_items oi JOIN products p ON p.id = oi.product_id WHERE "
         "oi.unit_price <> p.price"},
        {"revenue view counts paid and delivered only",
         "SELECT COUNT(*) FROM v_monthly_revenue v WHERE v.orders <> (SELECT COUNT(*) FROM orders "
         "WHERE strftime('%Y-%m', placed_at) = v.month AND status IN ('paid', 'delivered'))"},
    };
    for (const auto& rule : rules) EXPECT_EQ(db.one(rule.violations), "0") << rule.name;
    // Numbers are padded to four digits, so text order equals numeric order and MIN and MAX give
    // the first and last id.
    EXPECT_EQ(db.one("SELECT MIN(sku) || ' ' || MAX(sku) FROM products WHERE category = 'Apparel'"),
              "APP-0006 APP-0120");
    // Weekends are thinned out, not absent.
    EXPECT_NE(db.one("SELECT COUNT(*) FROM orders WHERE strftime('%w', placed_at) IN ('0', '6')"),
              "0");
}

TEST_F(SampleDatabase, SameDateSameRowsOtherDateOtherOrders) {
    const fs::path again = target().parent_path() / "again.sqlite";
    ASSERT_TRUE(write_sample_schema(again, kDate));
    const fs::path later = target().parent_path() / "later.sqlite";
    // A different base date with everything else unchanged.
    ASSERT_TRUE(write_sample_schema(later, CalendarDate{2027, 3, 2}));

    Database first(target());
    Database second(again);
    Database third(later);
    EXPECT_EQ(dump(first), dump(second));

    // Leaves out created_at, the one customers column allowed to move with the date. Products are
    // compared whole, so nothing in them may depend on it.
    const char* customers_but_date =
        "SELECT id, name, email, country, tier, is_active, profile "
        "FROM customers ORDER BY id";
    EXPECT_EQ(first.rows(customers_but_date), third.rows(customers_but_date));
    EXPECT_EQ(first.rows("SELECT * FROM products"), third.rows("SELECT * FROM products"));
    EXPECT_NE(first.rows("SELECT * FROM orders"), third.rows("SELECT * FROM orders"));
}

// Works in a folder of its own because the end of the test compares the complete folder listing.
TEST(SampleDatabaseWriting, FailuresLeaveNoFileBehind) {
    const storage::testing::TempFolder scratch;
    const fs::path& folder = scratch.path();

    // A parent that is a file: the folder cannot be made.
    { std::ofstream(folder / "plain-file") << "x"; }
    const fs::path under_file = folder / "plain-file" / "sample.sqlite";
    auto refused = write_sample_schema(under_file, kDate);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(fs::exists(under_file));
    EXPECT_TRUE(refused.error().display().starts_with("Connection failed: "))
        << refused.error().display();

    // A target that is a folder holding a file: the finished file cannot be moved over it, and
    // the failure is the connection's, with the system's text.
    const fs::path occupied = folder / "occupied.sqlite";
    fs::create_directories(occupied);
    { std::ofstream(occupied / "inside") << "x"; }
    auto unmoved = write_sample_schema(occupied, kDate);
    ASSERT_FALSE(unmoved);
    std::error_code expected;
    // Provokes the same kind of failure directly to get the system's message, which differs
    // between platforms. As the rename fails, plain-file stays where it is and appears in the
    // final listing.
    fs::rename(folder / "plain-file", occupied, expected);
    EXPECT_EQ(unmoved.error().display(), "Connection failed: " + expected.message());
    EXPECT_FALSE(fs::exists(sample_temporary_path(occupied)));
    // Removed so that the listing below shows just what the third case leaves.
    fs::remove_all(occupied);

    // A filler that fails after some rows: the earlier target and its content stay.
    const fs::path target = folder / "kept.sqlite";
    { std::ofstream(target) << "earlier content"; }
    { std::ofstream(sample_temporary_path(target)) << "leftover"; }
    // Both an earlier target and a stale temporary file exist at this point. The filler first
    // inserts the regular rows, so the failure arrives when the new database already has content.
    auto failed = write_sample_schema(
        target, kDate,
        [](sqlite3* db, SampleGenerator& generator,
           std::int64_t base_day) -> std::expected<void, driver::DbError> {
            auto rows = insert_sample_rows(db, generator, base_day);
            if (!rows) return rows;
            // A row that breaks the tier check, as a faulty generator would write.
            sqlite3_exec(db,
                         "INSERT INTO customers VALUES (9999, 'x', 'x@example.com', 'US', "
                         "'gold', 1, NULL, '2026-01-01 00:00:00')",
                         nullptr, nullptr, nullptr);
            // SQLite keeps the code and message of the latest call on the connection, so they are
            // read before anything else uses db.
            return std::unexpected(
                driver::DbError::sqlite({sqlite3_extended_errcode(db), sqlite3_errmsg(db)}));
        });
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("CHECK constraint failed"), std::string::npos)
        << failed.error().display();
    {
        std::ifstream in(target);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "earlier content");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Directory iteration has no defined order. The exact list shows that the leftover temporary
    // is gone too.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.sqlite", "plain-file"}));

    // The next attempt replaces the target.
    ASSERT_TRUE(write_sample_schema(target, kDate));
    Database db(target);
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM customers"), "2000");
}

TEST(SampleDatabaseWriting, TemporaryNameBesideTheTarget) {
    struct Case {
        fs::path target;
        fs::path temporary;
    };
    // The name gets a leading dot and a ".tmp" ending in the same folder. A target without a file
    // name, or whose name is not valid UTF-8 such as the one with \xFF, falls back to
    // "sample.sqlite". A bare name stays relative.
    const Case cases[] = {
        {"/data/samples/velmo.sqlite", "/data/samples/.velmo.sqlite.tmp"},
        {"/data/samples/", "/data/samples/.sample.sqlite.tmp"},
        {"/data/samples/bad\xFF.sqlite", "/data/samples/.sample.sqlite.tmp"},
        {"plain.db", ".plain.db.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_temporary_path(c.target), c.temporary) << c.target;
}

}  // namespace
}  // namespace velmo::db::sample
