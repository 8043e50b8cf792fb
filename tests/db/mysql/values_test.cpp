/*
 * Checks, without a server, how column bytes and metadata become cells, type names and date or
 * time texts. Cells are made in two ways, as a value returned by cell_from_bytes and as one
 * written into a result set by store_value, and both must agree for every case. The last test
 * covers values that arrive already split into fields, or as a single-precision number, rather
 * than as text.
 */
#include "db/mysql/values.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo::db::mysql {
namespace {

using driver::CellValue;

// The defaults describe a signed column with a text character set, so a case names only what it
// changes.
ColumnInfo column(std::uint8_t type, std::uint16_t flags = 0, std::uint16_t charset = 45,
                  std::uint32_t length = 11) {
    return {"c", type, flags, charset, length};
}

// A number that does not fit its column's type is kept as text rather than clamped or dropped:
// 9223372036854775808 is one above the largest signed 64-bit value. For strings the character set
// decides between text and bytes, not the binary flag, and text that is not valid UTF-8 falls back
// to bytes.
TEST(CellFromBytes, ByteRulesByTypeFlagsAndCharacterSet) {
    struct Case {
        const char* name;
        std::optional<std::string_view> bytes;
        ColumnInfo column;
        CellValue want;
    };
    const Case cases[] = {
        {"null", std::nullopt, column(3), CellValue::null()},
        {"int unsigned max", "4294967295", column(3, kUnsignedFlag),
         CellValue::from_uint(4294967295U)},
        {"bigint unsigned max", "18446744073709551615", column(8, kUnsignedFlag),
         CellValue::from_uint(18446744073709551615ULL)},
        {"bigint min", "-9223372036854775808", column(8), CellValue::from_int(INT64_MIN)},
        {"unsigned with minus stays text", "-1", column(8, kUnsignedFlag),
         CellValue::from_text("-1")},
        {"out of range stays text", "9223372036854775808", column(8),
         CellValue::from_text("9223372036854775808")},
        {"lone sign stays text", "+", column(3), CellValue::from_text("+")},
        {"leading plus", "+7", column(3), CellValue::from_int(7)},
        {"year", "2024", column(13), CellValue::from_int(2024)},
        {"double", "1.5e3", column(5), CellValue::from_float(1500)},
        {"double that does not read", "abc", column(5), CellValue::from_text("abc")},
        {"decimal stays text", "12345678901234567890.0123456789", column(246),
         CellValue::from_text("12345678901234567890.0123456789")},
        {"datetime is date-time text", "2024-03-07 00:00:00", column(12),
         CellValue::from_date_time("2024-03-07 00:00:00")},
        {"time is text", "-838:59:59", column(11), CellValue::from_text("-838:59:59")},
        {"binary string", "abc", column(253, kBinaryFlag, kBinaryCharset),
         CellValue::from_bytes("abc")},
        {"binary flag without binary charset is text", "abc", column(253, kBinaryFlag),
         CellValue::from_text("abc")},
        {"invalid UTF-8 text is bytes", std::string_view("a\xFF", 2), column(252),
         CellValue::from_bytes(std::string_view("a\xFF", 2))},
        {"overlong UTF-8 is bytes", std::string_view("\xC0\xAF", 2), column(253),
         CellValue::from_bytes(std::string_view("\xC0\xAF", 2))},
        {"bit one", std::string_view("\x01", 1), column(16), CellValue::from_uint(1)},
        {"json", "{\"a\":1}", column(245), CellValue::from_text("{\"a\":1}")},
    };
    // A result row gets the same value, its long payloads in the row's arena.
    driver::ResultSet rows({{"c", std::nullopt}});
    for (const auto& c : cases) {
        EXPECT_EQ(cell_from_bytes(c.bytes, c.column), c.want) << c.name;
        // Each case gets a new row in the same result set, so earlier payloads stay in the arena
        // while later ones are added.
        const std::size_t row = rows.append_empty_rows(1);
        store_value(c.bytes, c.column, rows, row, 0);
        EXPECT_EQ(rows.cell(row, 0), c.want) << c.name;
        // A payload is either inside the cell or in the arena, never both; the expected value
        // tells which by its size.
        EXPECT_EQ(rows.cell(row, 0).in_arena(), !c.want.is_inline()) << c.name;
    }
}

TEST(ColumnTypeName, NamesByCodeWithUnsignedOnIntegersOnly) {
    struct Case {
        ColumnInfo column;
        std::optional<std::string> want;
    };
    // The length matters for tinyint alone among these cases: 1 gives tinyint(1), 4 gives plain
    // tinyint. Codes without a name give no value instead of a made-up one.
    const Case cases[] = {
        {column(1, kUnsignedFlag, 63, 1), "tinyint(1) unsigned"},
        {column(1, 0, 63, 4), "tinyint"},
        {column(3, kUnsignedFlag), "int unsigned"},
        {column(246, kUnsignedFlag), "decimal"},
        {column(253, kBinaryFlag, kBinaryCharset), "varbinary"},
        {column(253, kBinaryFlag, 45), "varchar"},
        {column(252, 0, kBinaryCharset), "blob"},
        {column(252), "text"},
        {column(254, 0, kBinaryCharset), "binary"},
        {column(17), "timestamp"},
        {column(6), std::nullopt},
        {column(100), std::nullopt},
    };
    // The type code is a one-byte integer, which a stream would print as a character, hence the
    // cast.
    for (const auto& c : cases) EXPECT_EQ(column_type_name(c.column), c.want) << int(c.column.type);
}

// Dates are given as year, month, day, hour, minute, second and microseconds, with an optional
// last flag that keeps a time of zero. Times are given as sign, days, hours, minutes, seconds and
// microseconds.
TEST(TypedValues, DatesTimesAndSinglePrecision) {
    EXPECT_EQ(date_text({2024, 3, 7, 0, 0, 0, 0}), "2024-03-07");
    EXPECT_EQ(date_text({2024, 3, 7, 10, 0, 5, 0}), "2024-03-07 10:00:05");
    // Microseconds are padded to six digits, so 120 becomes .000120 and not .120.
    EXPECT_EQ(date_text({2024, 3, 7, 10, 0, 5, 120}), "2024-03-07 10:00:05.000120");
    EXPECT_EQ(date_text({}), "0000-00-00");
    // A datetime keeps its time at midnight and as a zero date, as the text protocol writes it.
    EXPECT_EQ(date_text({2024, 3, 7, 0, 0, 0, 0, true}), "2024-03-07 00:00:00");
    EXPECT_EQ(date_text({0, 0, 0, 0, 0, 0, 0, true}), "0000-00-00 00:00:00");
    // Days are folded into the hours: 34 * 24 + 22 = 838.
    EXPECT_EQ(time_text({true, 34, 22, 59, 59, 0}), "-838:59:59");
    EXPECT_EQ(time_text({false, 1, 2, 0, 0, 0}), "26:00:00");
    EXPECT_EQ(time_text({false, 0, 1, 2, 3, 5}), "01:02:03.000005");
    // A plain cast would give 0.10000000149011612; the widened value is the double nearest to the
    // float's shortest decimal text.
    EXPECT_EQ(widen_float(0.1F), 0.1);
    // The largest float keeps its exact value: its shortest digits overflow a FLOAT column.
    EXPECT_EQ(widen_float(std::numeric_limits<float>::max()),
              static_cast<double>(std::numeric_limits<float>::max()));
}

}  // namespace
}  // namespace velmo::db::mysql
