/*
 * Builds a complete SQLite database in a temporary file beside the target and moves it into place
 * only once every step has succeeded. write_sample_schema owns the connection and the clean-up,
 * while fill_database runs the schema, the row filler and ANALYZE on the open handle. Errors
 * travel as the unexpected side of a Result: the first failure stops the remaining steps, the
 * temporary file is removed and that failure is returned. The row filler is a parameter, and the
 * two-argument overload passes insert_sample_rows.
 */
#include "db/sample/sample_database.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

#include "db/sample/sample_rows.h"
#include "lib/utf8.h"

namespace velmo::db::sample {

namespace {

using driver::DbError;
using Result = std::expected<void, DbError>;

// The CHECK lists for tier, status and rating must admit every value the row filler picks. A new
// status in insert_orders that is absent here fails its INSERT, and with it the whole build.
constexpr std::string_view kSchemaScript =
    "\n"
    "    CREATE TABLE customers (\n"
    "        id INTEGER PRIMARY KEY,\n"
    "        name TEXT NOT NULL,\n"
    "        email TEXT NOT NULL UNIQUE,\n"
    "        country TEXT NOT NULL,\n"
    "        tier TEXT NOT NULL CHECK (tier IN ('free', 'pro', 'team')),\n"
    "        is_active BOOLEAN NOT NULL,\n"
    "        profile JSON,\n"
    "        created_at DATETIME NOT NULL\n"
    "    );\n"
    "    CREATE TABLE products (\n"
    "        id INTEGER PRIMARY KEY,\n"
    "        sku TEXT NOT NULL UNIQUE,\n"
    "        name TEXT NOT NULL,\n"
    "        category TEXT NOT NULL,\n"
    "        price DECIMAL(10, 2) NOT NULL,\n"
    "        stock INTEGER NOT NULL,\n"
    "        attrs JSON\n"
    "    );\n"
    "    CREATE TABLE orders (\n"
    "        id INTEGER PRIMARY KEY,\n"
    "        customer_id INTEGER NOT NULL REFERENCES customers (id),\n"
    "        status TEXT NOT NULL CHECK (\n"
    "            status IN ('pending', 'paid', 'shipped', 'delivered', 'cancelled', 'refunded')\n"
    "        ),\n"
    "        total DECIMAL(12, 2) NOT NULL,\n"
    "        placed_at DATETIME NOT NULL,\n"
    "        paid_at DATETIME,\n"
    "        note TEXT\n"
    "    );\n"
    "    CREATE TABLE order_items (\n"
    "        order_id INTEGER NOT NULL REFERENCES orders (id),\n"
    "        product_id INTEGER NOT NULL REFERENCES products (id),\n"
    "        qty INTEGER NOT NULL,\n"
    "        unit_price DECIMAL(10, 2) NOT NULL,\n"
    "        PRIMARY KEY (order_id, product_id)\n"
    "    );\n"
    "    CREATE TABLE reviews (\n"
    "        id INTEGER PRIMARY KEY,\n"
    "        product_id INTEGER NOT NULL REFERENCES products (id),\n"
    "        customer_id INTEGER NOT NULL REFERENCES customers (id),\n"
    "        rating INTEGER NOT NULL CHECK (rating BETWEEN 1 AND 5),\n"
    "        body TEXT,\n"
    "        created_at DATETIME NOT NULL\n"
    "    );\n"
    "    CREATE INDEX idx_orders_customer ON orders (customer_id);\n"
    "    CREATE INDEX idx_orders_placed ON orders (placed_at);\n"
    "    CREATE INDEX idx_order_items_product ON order_items (product_id);\n"
    "    CREATE INDEX idx_reviews_product ON reviews (product_id);\n"
    "    CREATE VIEW v_monthly_revenue AS\n"
    "        SELECT strftime('%Y-%m', placed_at) AS month,\n"
    "               COUNT(*) AS orders,\n"
    "               ROUND(SUM(total), 2) AS revenue\n"
    "        FROM orders\n"
    "        WHERE status IN ('paid', 'delivered')\n"
    "        GROUP BY month;\n"
    "    CREATE VIEW v_top_products AS\n"
    "        SELECT p.id,\n"
    "               p.name,\n"
    "               SUM(oi.qty) AS units,\n"
    "               ROUND(SUM(oi.qty * oi.unit_price), 2) AS revenue\n"
    "        FROM products p\n"
    "        JOIN order_items oi ON oi.product_id = p.id\n"
    "        GROUP BY p.id, p.name\n"
    "        ORDER BY units DESC;\n"
    "    ";

// sqlite3_open_v2 leaves the handle null when it cannot allocate one, so that case is reported
// without asking a connection. Otherwise the code and text describe the latest call on the
// connection, so this has to run before another call replaces them.
DbError sqlite_error(sqlite3* db) {
    if (db == nullptr) return DbError::sqlite({SQLITE_NOMEM, "out of memory"});
    return DbError::sqlite({sqlite3_extended_errcode(db), sqlite3_errmsg(db)});
}

Result exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    return {};
}

// A folder that cannot be made or a file that cannot be moved fails the sample's connection,
// with the system's own text.
DbError file_error(const std::error_code& ec) {
    return DbError::connection(ec.message());
}

// Steps that run on the open temporary database; the caller cleans up after any failure.
Result fill_database(sqlite3* db, CalendarDate created, const SampleRowFiller& fill) {
    if (auto done = exec(db, "PRAGMA foreign_keys = ON;"); !done) return done;
    // One transaction spans the schema and all rows, which spares a commit for each INSERT and
    // lets the caller undo everything with one ROLLBACK.
    if (auto done = exec(db, "BEGIN DEFERRED"); !done) return done;
    // sqlite3_exec needs a null-terminated string, which a string_view does not promise, hence the
    // copy.
    const std::string script(kSchemaScript);
    if (auto done = exec(db, script.c_str()); !done) return done;
    SampleGenerator generator(kSampleSeed);
    if (auto done = fill(db, generator, day_number(created)); !done) return done;
    if (auto done = exec(db, "COMMIT"); !done) return done;
    // Runs after COMMIT, once all rows are in place. If it fails no transaction is open any more,
    // so the caller skips ROLLBACK but still deletes the file.
    return exec(db, "ANALYZE;");
}

}  // namespace

std::string_view sample_schema_script() {
    return kSchemaScript;
}

// "data/shop.db" gives "data/.shop.db.tmp". A path with no file name, such as "data/", or a name
// that is not valid UTF-8 gives ".sample.sqlite.tmp" in the same folder. Staying in the target's
// folder lets the final step be a plain rename.
std::filesystem::path sample_temporary_path(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    if (name.empty() || !lib::is_valid_utf8(name)) name = "sample.sqlite";
    return target.parent_path() / ("." + name + ".tmp");
}

std::expected<void, DbError> write_sample_schema(const std::filesystem::path& target,
                                                 CalendarDate created) {
    return write_sample_schema(target, created, insert_sample_rows);
}

std::expected<void, DbError> write_sample_schema(const std::filesystem::path& target,
                                                 CalendarDate created,
                                                 const SampleRowFiller& fill) {
    std::error_code ec;
    const std::filesystem::path parent = target.parent_path();
    // A bare file name has an empty parent, for which there is no folder to create.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected(file_error(ec));
    }
    const std::filesystem::path temporary = sample_temporary_path(target);
    // A leftover file would be opened as it stands, and CREATE TABLE would then fail on its
    // existing tables. The result in ec is not looked at, since a missing file is the normal case.
    std::filesystem::remove(temporary, ec);  // a leftover of an earlier failed attempt

    sqlite3* db = nullptr;
    Result outcome;
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which supplies the error here and is closed
        // below.
        outcome = std::unexpected(sqlite_error(db));
    } else {
        outcome = fill_database(db, created, fill);
        // Autocommit is off only while a transaction is open. SQLite may already have rolled back
        // by itself after some errors, and the failure may also have come before BEGIN or after
        // COMMIT.
        if (!outcome && sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // The close runs whatever the outcome, but its own error is recorded only if all went well
    // before, so the first failure is the one reported. SQLite refuses to close while prepared
    // statements remain, so a filler must finalize its own.
    if (db != nullptr && sqlite3_close(db) != SQLITE_OK && outcome)
        outcome = std::unexpected(sqlite_error(db));
    if (outcome) {
        // Runs only after the connection is closed, so the file is complete when it takes the
        // target's name and replaces any file already there.
        std::filesystem::rename(temporary, target, ec);
        if (ec) outcome = std::unexpected(file_error(ec));
    }
    // Also reached when the rename fails. The result of this removal is dropped so that it cannot
    // hide the original error.
    if (!outcome) std::filesystem::remove(temporary, ec);
    return outcome;
}

}  // namespace velmo::db::sample
