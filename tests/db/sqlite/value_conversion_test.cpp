/*
 * Checks how values cross between SQLite and the driver's cells in both directions. Reading is
 * tested by selecting stored rows, where the storage class and the column's declared type together
 * choose the cell's kind. Writing is tested by binding parameters through a session and asking
 * SQLite for the `typeof` of what it stored.
 */
#include "db/sqlite/value_conversion.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"

namespace velmo::db::sqlite {
namespace {

using driver::CellKind;
using driver::CellValue;
using testing::SqliteTestFile;

TEST(SqliteTemporalType, MatchesDateOrTimeAnywhereInAnyCase) {
    struct Case {
        std::optional<std::string_view> declared;
        bool temporal;
    };
    // The match is on a substring: CANDIDATE contains DATE and SENTIMENT contains TIME, so both
    // count as temporal. An empty type and no type at all do not.
    const Case cases[] = {
        {"DATETIME", true},  {"timestamp", true},   {"Date", true},  {"TIME", true},
        {"CANDIDATE", true}, {"SENTIMENT", true},   {"TEXT", false}, {"INTEGER", false},
        {"", false},         {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_temporal_type(c.declared), c.temporal) << c.declared.value_or("<none>");
}

class SqliteValueTest : public SqliteTestFile {};

TEST_F(SqliteValueTest, CellsPerStorageClassAndDeclaredType) {
    // `CAST(x'c328' AS TEXT)` stores bytes as text unchecked, which is how the last row gets text
    // that is not valid UTF-8.
    setup_sql(
        "CREATE TABLE v(t TEXT, d DATETIME, n INTEGER, r REAL, b BLOB);"
        "INSERT INTO v VALUES ('2024-01-02', '2024-01-02 03:04:05', 7, 1.5, x'00ff');"
        "INSERT INTO v VALUES (NULL, 1700000000, NULL, NULL, x'');"
        "INSERT INTO v VALUES (CAST(x'c328' AS TEXT), CAST(x'ff' AS TEXT), NULL, NULL, NULL);");
    auto driver = open_driver();
    // `d || ''` is an expression and so has no declared type: the same text that is a date-time in
    // `d` comes back as plain text.
    auto result =
        driver->execute(std::nullopt, "SELECT t, d, n, r, b, d || '' FROM v ORDER BY rowid", 10);
    ASSERT_TRUE(result) << result.error().display();
    const auto& rows = *result->first_rows();
    ASSERT_EQ(rows.row_count(), 3u);

    EXPECT_EQ(rows.cell(0, 0), CellValue::from_text("2024-01-02"));
    EXPECT_EQ(rows.cell(0, 1), CellValue::from_date_time("2024-01-02 03:04:05"));
    EXPECT_EQ(rows.cell(0, 2), CellValue::from_int(7));
    EXPECT_EQ(rows.cell(0, 3), CellValue::from_float(1.5));
    // The length is given because the first byte is zero, which would end a C string at once.
    EXPECT_EQ(rows.cell(0, 4), CellValue::from_bytes(std::string_view("\x00\xff", 2)));
    EXPECT_EQ(rows.cell(0, 5), CellValue::from_text("2024-01-02 03:04:05"));  // expression

    EXPECT_TRUE(rows.cell(1, 0).is_null());
    EXPECT_EQ(rows.cell(1, 1), CellValue::from_int(1700000000));  // epoch stays a number
    // An empty blob stays distinct from NULL.
    EXPECT_EQ(rows.cell(1, 4).kind(), CellKind::Bytes);
    EXPECT_TRUE(rows.cell(1, 4).payload().empty());

    // Text that is not valid UTF-8 stays text of the same bytes.
    EXPECT_EQ(rows.cell(2, 0), CellValue::from_text(std::string_view("\xc3\x28", 2)));
    EXPECT_EQ(rows.cell(2, 1), CellValue::from_date_time(std::string_view("\xff", 1)));
}

TEST_F(SqliteValueTest, ParametersKeepTheirStorageClass) {
    // The column has no declared type, so SQLite converts nothing on insert and `typeof(v)` shows
    // the class that was bound.
    setup_sql("CREATE TABLE p(v)");
    auto driver = open_driver();
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    struct Case {
        CellValue value;
        const char* type;
        const char* text;
    };
    // SQLite integers are signed 64-bit. 9223372036854775807 is the largest that fits and is bound
    // as an integer; the largest unsigned value does not fit and goes in as text, keeping every
    // digit. An empty blob and an empty text must not become NULL.
    const Case cases[] = {
        {CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()), "text",
         "18446744073709551615"},
        {CellValue::from_uint(9223372036854775807ULL), "integer", "9223372036854775807"},
        {CellValue::from_bytes(std::string_view()), "blob", ""},
        {CellValue::from_text(""), "text", ""},
        {CellValue::from_date_time("2024-05-06"), "text", "2024-05-06"},
        {CellValue::from_float(2.25), "real", "2.25"},
        {CellValue::null(), "null", ""},
    };
    for (const Case& c : cases) {
        // Emptying the table leaves the row of this case as the only one the SELECT can return.
        ASSERT_TRUE((*session)->execute("DELETE FROM p", {}));
        ASSERT_TRUE((*session)->execute_with_params("INSERT INTO p VALUES (?)", {c.value}, {}));
        // `coalesce` lets the NULL case be compared as text like the others; `typeof` still tells
        // it from an empty text.
        auto read =
            (*session)->execute("SELECT typeof(v), coalesce(CAST(v AS TEXT), '') FROM p", {});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->first_rows()->cell(0, 0).payload(), c.type) << c.text;
        EXPECT_EQ(read->first_rows()->cell(0, 1).payload(), c.text) << c.type;
    }
}

TEST_F(SqliteValueTest, BindingBeyondThePlaceholdersFailsAndMissingOnesAreNull) {
    auto driver = open_driver();
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    auto three = (*session)->execute_with_params(
        "SELECT ?, ?", {CellValue::from_int(1), CellValue::from_int(2), CellValue::from_int(3)},
        {});
    ASSERT_FALSE(three);
    EXPECT_EQ(three.error().display(), "SQLite error: column index out of range");
    // SQLite reads a placeholder that was never bound as NULL, so too few values are no error.
    auto one = (*session)->execute_with_params("SELECT ?, ?", {CellValue::from_int(1)}, {});
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->first_rows()->cell(0, 1).is_null());
}

}  // namespace
}  // namespace velmo::db::sqlite
