// Literals read back from an in-memory SQLite database as the values they were built from.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>

#include "db/sql/sql_literal.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;

// The defaults describe a NULL result. A literal that does not parse leaves the type at
// SQLITE_NULL and puts SQLite's message in bytes, so a failed comparison prints it.
struct Read {
    int type = SQLITE_NULL;
    std::string bytes;
    double number = 0;
};

// Lets SQLite parse the literal as the only column of a SELECT, then reads that column's type,
// number and bytes.
Read select_value(sqlite3* db, const std::string& literal) {
    sqlite3_stmt* statement = nullptr;
    Read read;
    if (sqlite3_prepare_v2(db, ("SELECT " + literal).c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
        read.bytes = std::string("error: ") + sqlite3_errmsg(db);
        return read;
    }
    if (sqlite3_step(statement) == SQLITE_ROW) {
        // The type is read first, because the reads below may convert the value and SQLite leaves
        // the type undefined after a conversion.
        read.type = sqlite3_column_type(statement, 0);
        read.number = sqlite3_column_double(statement, 0);
        // SQLite returns a null pointer for a blob of no length, hence the fallback to an empty
        // string. The length comes from column_bytes, so embedded zero bytes survive.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        read.bytes.assign(data ? data : "",
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    // The bytes are already copied; the column pointer is invalid once the statement is finalized.
    sqlite3_finalize(statement);
    return read;
}

TEST(SqliteLiteral, ValuesReadBackUnchanged) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Texts holding returns go through a character they do not hold: a sign, or, where they hold
    // every sign, one of the private use area. However many returns, one expression holds them.
    std::string every_sign = "\r^~|#$@%&*+=<>!?_`\r\n";
    std::string lines;
    // 3000 returns in one text: an expression nested once per return would pass SQLite's default
    // depth limit of 1000.
    for (int i = 0; i < 3000; ++i) lines += "line\r\n";
    for (const std::string& text :
         {std::string("O'Brien"), std::string("a\\b"), std::string("line\nfeed"),
          std::string("Grüße 東京"), std::string(), std::string("''"), std::string("a\r\nb"),
          std::string("\r"), std::string("'\r'\r\n''"), std::string("^\r~"), every_sign,
          every_sign + "\uE000", lines}) {
        const auto read =
            select_value(db, sql_literal_text(driver::kDialectSqlite, CellValue::from_text(text)));
        EXPECT_EQ(read.type, SQLITE_TEXT) << text.substr(0, 40);
        EXPECT_EQ(read.bytes, text) << text.substr(0, 40);
    }
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    const std::string bytes("\x00\xab\x0f", 3);
    auto read =
        select_value(db, sql_literal_text(driver::kDialectSqlite, CellValue::from_bytes(bytes)));
    EXPECT_EQ(read.type, SQLITE_BLOB);
    EXPECT_EQ(read.bytes, bytes);
    for (const double v : {0.1, 1e16, -1.5e-7, 1.0, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        read = select_value(db, sql_literal_text(driver::kDialectSqlite, CellValue::from_float(v)));
        // Whole numbers such as 1.0 and 1e16 must keep a point or an exponent in the literal, or
        // SQLite would read them as integers.
        EXPECT_EQ(read.type, SQLITE_FLOAT) << v;
        EXPECT_EQ(read.number, v);
    }
    read = select_value(
        db, sql_literal_text(driver::kDialectSqlite, CellValue::from_float(std::nan(""))));
    // SQLite cannot hold a NaN, so NULL is the one value here that does not read back as itself.
    EXPECT_EQ(read.type, SQLITE_NULL);
    sqlite3_close(db);
}

}  // namespace
}  // namespace velmo::db::sql
