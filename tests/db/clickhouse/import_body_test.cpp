/*
 * Pulls rows one item at a time from a callback, turns them into tab-separated lines behind an
 * INSERT statement, and checks the bytes and counters that result. A counting source supplies rows
 * or errors, and a drain loop reads the body through a small buffer until it is complete or fails.
 * The counters, kept errors and stop error are looked at only after draining, since the body takes
 * its items while it is being read. Between them the cases cover skipped rows, errors that end the
 * import, and a stop asked for by the progress callback.
 */
#include "db/clickhouse/import_body.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "db/clickhouse/statements.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;
using driver::DbError;

// A failure does not clear `bytes`: what was read before it stays there.
struct Drained {
    std::string bytes;
    std::optional<std::string> failure;
};

// Reads the body the way the HTTP client does, through a small buffer.
Drained drain(ImportBody& body) {
    Drained out;
    // Much smaller than a refill, so lines are cut at arbitrary places: rows 1 to 1000 of the
    // source below come to 8893 bytes, which takes over ninety reads.
    std::array<char, 97> buffer{};
    while (true) {
        auto got = body.read(buffer);
        if (!got) {
            out.failure = got.error();
            return out;
        }
        if (*got == 0) break;
        out.bytes.append(buffer.data(), *got);
    }
    // Reading once more past the end must give 0 again, not an error or a second copy of the rows.
    auto again = body.read(buffer);
    EXPECT_TRUE(again && *again == 0);  // complete stays complete
    return out;
}

// `errors`: the item numbers (from 1) that are row errors, with the error each one is.
std::function<ImportItem()> source(std::size_t items, std::map<std::size_t, DbError> errors = {}) {
    // The count lives in the closure, so each new source starts at item 1. Errors use up a number
    // like rows do, and after the last item further calls keep giving ImportEnd.
    return [items, errors, next = std::size_t{0}]() mutable -> ImportItem {
        if (next == items) return ImportEnd{};
        ++next;
        if (auto it = errors.find(next); it != errors.end()) return it->second;
        // The item's number is its first cell, so a line shows which item it came from; the tab in
        // the text shows whether escaping took place.
        return std::vector<CellValue>{CellValue::from_uint(next), CellValue::from_text("a\tb")};
    };
}

TEST(ClickHouseImportBody, RowsFollowTheStatementInRefillsOfAThousand) {
    std::vector<std::uint64_t> progress;
    ImportBody body(
        "INSERT INTO `d`.`t` (`n`, `s`) FORMAT TabSeparated", {"UInt32", "String"}, source(2500),
        [&](std::uint64_t n) {
            progress.push_back(n);
            return false;
        },
        false);
    const Drained drained = drain(body);
    ASSERT_FALSE(drained.failure);
    EXPECT_TRUE(drained.bytes.starts_with(
        "INSERT INTO `d`.`t` (`n`, `s`) FORMAT TabSeparated\n1\ta\\tb\n2\t"));
    EXPECT_TRUE(drained.bytes.ends_with("\n2500\ta\\tb\n"));
    // Progress is told the running total after each refill, not the size of the refill: 2500 rows
    // give two full thousands and then the remaining 500.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{1000, 2000, 2500}));
    EXPECT_EQ(body.rows_written(), 2500u);

    progress.clear();
    // With no rows the statement and its line end are still sent, but progress is not called at
    // all.
    ImportBody empty(
        "INSERT", {}, source(0),
        [&](std::uint64_t n) {
            progress.push_back(n);
            return false;
        },
        false);
    EXPECT_EQ(drain(empty).bytes, "INSERT\n");
    EXPECT_TRUE(progress.empty());
}

TEST(ClickHouseImportBody, RowErrorsAreSkippedOrStopTheBody) {
    std::map<std::size_t, DbError> bad;
    // Every fourth item is bad: 25 of the 100, which leaves 75 rows to write.
    for (std::size_t i = 4; i <= 100; i += 4) bad.emplace(i, DbError::invalid_data("bad value"));
    ImportBody skipping("INSERT", {"UInt32", "String"}, source(100, bad), {}, true);
    ASSERT_FALSE(drain(skipping).failure);
    EXPECT_EQ(skipping.rows_written(), 75u);
    EXPECT_EQ(skipping.rows_skipped(), 25u);
    // Only the first 20 errors are kept, while the skipped count goes on to 25. The twentieth bad
    // item is number 20 * 4 = 80.
    ASSERT_EQ(skipping.kept_errors().size(), 20u);
    EXPECT_EQ(skipping.kept_errors()[0],
              (ImportBody::KeptError{"Invalid data format: bad value", 4}));
    EXPECT_EQ(skipping.kept_errors()[19].item, 80u);

    ImportBody strict("INSERT", {"UInt32", "String"}, source(100, bad), {}, false);
    const Drained stopped = drain(strict);
    EXPECT_EQ(stopped.failure, "Invalid data format: bad value");
    // Items 1 to 3 were turned into rows before item 4 stopped the body.
    EXPECT_EQ(strict.rows_written(), 3u);
    ASSERT_TRUE(strict.stop_error());

    // A lost source stops the body even when rows may be skipped; a server's refusal of one row
    // does not.
    struct Case {
        DbError error;
        bool fatal;
    };
    // An error that wraps another is judged by the one inside: a lost connection stays fatal
    // within write_rows or change.
    const Case cases[] = {
        {DbError::connection("reset"), true},
        {DbError::session_lost("gone"), true},
        {DbError::write_rows(DbError::connection("reset"), 1, 10), true},
        {DbError::change(2,
                         DbError::mysql(driver::MySqlError::connect_failed("h:3306", "refused"))),
         true},
        {DbError::mysql(driver::MySqlError::server(1062, "23000", "Duplicate entry")), false},
        {DbError::invalid_data("x"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_fatal_row_error(c.error), c.fatal) << c.error.display();
        ImportBody body("INSERT", {"UInt32", "String"}, source(10, {{5, c.error}}), {}, true);
        EXPECT_EQ(drain(body).failure.has_value(), c.fatal) << c.error.display();
        // A fatal error is not counted as a skipped row, even with skipping turned on.
        EXPECT_EQ(body.rows_skipped(), c.fatal ? 0u : 1u);
    }
}

TEST(ClickHouseImportBody, AProgressStopEndsTheBodyAtTheRefill) {
    ImportBody body(
        "INSERT", {"UInt32", "String"}, source(5000), [](std::uint64_t) { return true; }, true);
    const Drained drained = drain(body);
    EXPECT_EQ(drained.failure, "Query cancelled");
    // Progress returns true after the first thousand, so the other 4000 items are never asked for.
    EXPECT_EQ(body.items_taken(), 1000u);
    ASSERT_TRUE(body.stop_error());
    EXPECT_TRUE(body.stop_error()->is_cancelled());
}

TEST(ClickHouseImportBody, LinesEscapeByValueKind) {
    std::string line;
    // Types go with cells by position. The array text keeps its own backslash because it is
    // already in the server's notation, while a String has its tab and backslash escaped. The
    // sixth cell has no type in the list of five and is escaped like a String.
    tsv_row_line(
        std::vector<CellValue>{CellValue::null(), CellValue::from_int(-5),
                               CellValue::from_text("a\tb\\"), CellValue::from_text("['x\\'y']"),
                               CellValue::from_float(1.0 / 0.0), CellValue::from_text("n\nl")},
        std::vector<std::string>{"Nullable(String)", "Int8", "String", "Array(String)", "Float64"},
        line);
    EXPECT_EQ(line, "\\N\t-5\ta\\tb\\\\\t['x\\'y']\tinf\tn\\nl\n");
}

}  // namespace
}  // namespace velmo::db::clickhouse
