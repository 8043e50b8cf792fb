/*
 * Runs tables of cases through coerce_cell, which turns an edited cell into the value to bind for
 * a column, or into a validation error. Each case holds the cell, a column description made by
 * column(), and either the expected cell or the full text of the error. check() walks a table and
 * tells the two outcomes apart by the variant's alternative. The tables go by type family:
 * integers, decimals and floats, dates with times and years, then types that are not validated.
 */
#include "db/mysql/cell_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmo::db::mysql {
namespace {

using driver::CellValue;
using driver::ColumnDescription;

// Fills in just the fields the cases vary. Without a column_type the data_type stands for both,
// and columns are nullable unless a case says otherwise.
ColumnDescription column(std::string name, std::string data_type, std::string column_type = {},
                         bool nullable = true) {
    ColumnDescription c;
    c.name = std::move(name);
    // This must come before data_type is moved from below, since an empty column_type is replaced
    // by a copy of it.
    c.column_type = column_type.empty() ? data_type : std::move(column_type);
    c.data_type = std::move(data_type);
    c.nullable = nullable;
    return c;
}

struct Case {
    CellValue cell;
    ColumnDescription column;
    std::variant<CellValue, std::string> want;  // the cell to bind, or the error's display text
};

// The ASSERT macros return from this helper, so a case that succeeds where an error was wanted, or
// the reverse, ends its table early. A wrong value or wrong text is reported and the loop goes on.
// The label names the column type and the cell, because a failure's line number would be the same
// for every case.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto got = coerce_cell(c.cell, c.column);
        const std::string label = c.column.column_type + " <- " + driver::cell_display_text(c.cell);
        if (const auto* cell = std::get_if<CellValue>(&c.want)) {
            ASSERT_TRUE(got) << label << ": " << got.error().display();
            EXPECT_EQ(*got, *cell) << label;
        } else {
            ASSERT_FALSE(got) << label;
            EXPECT_EQ(got.error().display(), std::get<std::string>(c.want)) << label;
        }
    }
}

TEST(CoerceCell, NullAndIntegers) {
    // NULL is settled by nullability before the type matters. Text is trimmed, so " 42 " binds the
    // integer 42, but text that is empty is an error and not a NULL. Signedness is read from
    // column_type: "int(10) unsigned" takes up to 4294967295, a plain int stops at 2147483647.
    // Forty nines fail while parsing, before a range check, hence the other message. A cell that
    // is already a number skips parsing and is checked against the range, as 300 is for tinyint.
    // The bound cell follows the column's sign: unsigned 5 becomes signed for bigint, while
    // 18446744073709551615 stays unsigned.
    check({
        {CellValue::null(), column("qty", "int", "int(11)", false),
         "Validation failed: Column 'qty' cannot be NULL"},
        {CellValue::null(), column("qty", "int"), CellValue::null()},
        {CellValue::from_text(" 42 "), column("n", "int"), CellValue::from_int(42)},
        {CellValue::from_text(""), column("n", "int"),
         "Validation failed: Column 'n' expects type int, value '' is invalid: Integer column "
         "cannot be set to an empty string; to clear it, set the value to NULL explicitly"},
        {CellValue::from_text("4x"), column("n", "int"),
         "Validation failed: Column 'n' expects type int, value '4x' is invalid: Cannot parse as "
         "integer: invalid digit found in string"},
        {CellValue::from_text("-1"), column("n", "int", "int(10) unsigned"),
         "Validation failed: Column 'n' expects type int unsigned, value '-1' is invalid: Cannot "
         "parse as unsigned integer: invalid digit found in string"},
        {CellValue::from_text("4294967296"), column("n", "int", "int(10) unsigned"),
         "Validation failed: Column 'n' expects type int unsigned, value '4294967296' is "
         "invalid: Value exceeds the unsigned integer maximum 4294967295"},
        {CellValue::from_text("2147483648"), column("n", "int"),
         "Validation failed: Column 'n' expects type int, value '2147483648' is invalid: Value "
         "is outside the signed integer range -2147483648..=2147483647"},
        {CellValue::from_text(std::string(40, '9')), column("n", "bigint"),
         "Validation failed: Column 'n' expects type bigint, value '" + std::string(40, '9') +
             "' is invalid: Cannot parse as integer: number too large to fit in target type"},
        {CellValue::from_int(300), column("n", "tinyint"),
         "Validation failed: Column 'n' expects type tinyint, value '300' is invalid: Out of "
         "the allowed range -128..=127"},
        {CellValue::from_int(-1), column("n", "tinyint", "tinyint(3) unsigned"),
         "Validation failed: Column 'n' expects type tinyint unsigned, value '-1' is invalid: "
         "Out of the allowed range 0..=255"},
        {CellValue::from_uint(5), column("n", "bigint"), CellValue::from_int(5)},
        {CellValue::from_text("18446744073709551615"), column("n", "bigint", "bigint unsigned"),
         CellValue::from_uint(18446744073709551615ULL)},
        {CellValue::from_bytes("ab"), column("n", "int"),
         "Validation failed: Column 'n' expects type int, value '<BLOB 2 bytes>' is invalid: A "
         "value of this type cannot be assigned to an integer column"},
    });
}

TEST(CoerceCell, DecimalsStayExactAndFloatsAreChecked) {
    // Text for a DECIMAL must parse as a number, yet it is bound as the original text, so "1.50"
    // keeps its trailing zero; the same text for a double becomes 1.5. "1,5" therefore fails even
    // for a DECIMAL. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so
    // a detour through one would show as ...992. NaN and infinity are refused both as text and as
    // float cells, with slightly different wording. Text made of blanks counts as empty.
    check({
        {CellValue::from_text("1.50"), column("d", "decimal", "decimal(10,2)"),
         CellValue::from_text("1.50")},
        {CellValue::from_text("1.50"), column("d", "double"), CellValue::from_float(1.5)},
        // Whole numbers above 2^53 are not rounded through a double on their way to a DECIMAL.
        {CellValue::from_int(9007199254740993), column("d", "decimal", "decimal(30,0)"),
         CellValue::from_int(9007199254740993)},
        {CellValue::from_uint(18446744073709551615ULL), column("d", "numeric"),
         CellValue::from_uint(18446744073709551615ULL)},
        {CellValue::from_int(3), column("d", "double"), CellValue::from_float(3)},
        {CellValue::from_text("NaN"), column("d", "double"),
         "Validation failed: Column 'd' expects type double, value 'NaN' is invalid: Value "
         "cannot be NaN or Infinite"},
        {CellValue::from_float(std::numeric_limits<double>::infinity()), column("d", "float"),
         "Validation failed: Column 'd' expects type float, value 'inf' is invalid: Cannot be "
         "NaN or Infinite"},
        {CellValue::from_text("1,5"), column("d", "decimal"),
         "Validation failed: Column 'd' expects type decimal, value '1,5' is invalid: Cannot "
         "parse as a valid floating-point number: invalid float literal"},
        {CellValue::from_text("  "), column("d", "float"),
         "Validation failed: Column 'd' expects type float, value '  ' is invalid: Float/numeric "
         "column cannot be set to an empty string; to clear it, set the value to NULL "
         "explicitly"},
    });
}

TEST(CoerceCell, DatesTimesAndYears) {
    // Wraps a reason in the error's fixed wording, so each case spells out just the column, the
    // value as displayed and the reason.
    const auto date_error = [](std::string col, std::string value, std::string reason) {
        return "Validation failed: Column '" + col + "' has an invalid date/time format: value '" +
               value + "', reason: " + reason;
    };
    // Accepted dates and times are bound as text exactly as typed, and date-time cells become text
    // too. Day limits follow the month and leap year: 30 February 2024 is held to 29 days. A zero
    // month or day skips the calendar check, but month 13 still fails when the day is 00. Dates
    // are not trimmed, whereas years are. TIME allows a sign and hours up to 838; a DATETIME hour
    // stops at 23.
    check({
        {CellValue::from_text("2024-02-29"), column("d", "date"),
         CellValue::from_text("2024-02-29")},
        {CellValue::from_text("2024-02-30"), column("d", "date"),
         date_error("d", "2024-02-30", "Number of days in 2024-2 must be between 1 and 29")},
        {CellValue::from_text("2023-02-29"), column("d", "date"),
         date_error("d", "2023-02-29", "Number of days in 2023-2 must be between 1 and 28")},
        // Zero dates are values of their own, taken where the server's sql_mode allows them.
        {CellValue::from_text("0000-00-00"), column("d", "date"),
         CellValue::from_text("0000-00-00")},
        {CellValue::from_text("2024-00-00"), column("d", "date"),
         CellValue::from_text("2024-00-00")},
        {CellValue::from_date_time("0000-00-00 00:00:00"), column("w", "datetime"),
         CellValue::from_text("0000-00-00 00:00:00")},
        {CellValue::from_text("2024-13-00"), column("d", "date"),
         date_error("d", "2024-13-00", "Month must be between 01 and 12")},
        {CellValue::from_text("10000-01-01"), column("d", "date"),
         date_error("d", "10000-01-01", "Year must be between 0001 and 9999")},
        {CellValue::from_text(" 2024-01-01"), column("d", "date"),
         date_error("d", " 2024-01-01", "Year must be a valid number")},
        {CellValue::from_int(20240101), column("d", "date"),
         date_error("d", "20240101", "Date column requires the format YYYY-MM-DD")},
        {CellValue::from_text("-838:59:59"), column("t", "time"),
         CellValue::from_text("-838:59:59")},
        {CellValue::from_text("839:00:00"), column("t", "time"),
         date_error("t", "839:00:00", "MySQL TIME hour must be between 0 and 838")},
        {CellValue::from_text("10:60:00"), column("t", "time"),
         date_error("t", "10:60:00", "Minute must be between 00 and 59")},
        {CellValue::from_text("10:00:59.5"), column("t", "time"),
         CellValue::from_text("10:00:59.5")},
        {CellValue::from_text("10:00"), column("t", "time"),
         date_error("t", "10:00", "Time must be in [-]HH:MM:SS format")},
        {CellValue::from_text("2024-01-01T10:00:00"), column("w", "datetime"),
         CellValue::from_text("2024-01-01T10:00:00")},
        {CellValue::from_date_time("2024-01-01 10:00:00"), column("w", "timestamp"),
         CellValue::from_text("2024-01-01 10:00:00")},
        {CellValue::from_text("2024-01-01 24:00:00"), column("w", "datetime"),
         date_error("w", "2024-01-01 24:00:00", "Hour must be between 00 and 23")},
        {CellValue::from_text("2024-01-01"), column("w", "datetime"),
         date_error("w", "2024-01-01", "Date/time must be in YYYY-MM-DD HH:MM:SS format")},
        {CellValue::from_text("2024-01-01 10:00:00Z"), column("w", "datetime"),
         date_error("w", "2024-01-01 10:00:00Z", "Second must be a valid number")},
        {CellValue::from_int(2024), column("y", "year"), CellValue::from_int(2024)},
        {CellValue::from_uint(2155), column("y", "year"), CellValue::from_uint(2155)},
        {CellValue::from_int(0), column("y", "year"), CellValue::from_int(0)},
        {CellValue::from_int(1900), column("y", "year"),
         date_error("y", "1900", "YEAR must be between 1901 and 2155, or 0000")},
        {CellValue::from_int(-1), column("y", "year"),
         date_error("y", "-1", "Year must be a valid number")},
        {CellValue::from_int(70000), column("y", "year"),
         date_error("y", "70000", "Year must be a valid number")},
        {CellValue::from_text(" 1999 "), column("y", "year"), CellValue::from_int(1999)},
        {CellValue::from_text("+2000"), column("y", "year"), CellValue::from_int(2000)},
        {CellValue::from_text("0000"), column("y", "year"), CellValue::from_int(0)},
        {CellValue::from_text("02024"), column("y", "year"), CellValue::from_int(2024)},
        {CellValue::from_text("99"), column("y", "year"),
         date_error("y", "99", "YEAR must be between 1901 and 2155, or 0000")},
        {CellValue::from_text("+"), column("y", "year"),
         date_error("y", "+", "Year must be a valid number")},
        {CellValue::from_text("abc"), column("y", "year"),
         date_error("y", "abc", "Year must be a valid number")},
        {CellValue::from_date_time("2024-01-01 00:00:00"), column("y", "year"),
         date_error("y", "2024-01-01 00:00:00", "Year must be a valid number")},
        {CellValue::from_float(1999.0), column("y", "year"),
         date_error("y", "1999", "YEAR column must be a 4-digit year")},
    });
}

// YEAR rules end the table above: whole numbers from 1901 to 2155, or 0, are accepted. Text may
// have blanks, a plus sign or leading zeros, so "02024" binds 2024, but "99" is not expanded to a
// century. A float is refused even when it is whole. The types below have no such checks.
TEST(CoerceCell, OtherTypesPassThrough) {
    // The integer stays an integer for a varchar column, with no conversion to text. A date-time
    // cell still becomes text, and its content is not checked here: "x" goes through although it
    // is no date.
    check({
        {CellValue::from_bytes("\x01\x02"), column("b", "blob"), CellValue::from_bytes("\x01\x02")},
        {CellValue::from_int(5), column("v", "varchar"), CellValue::from_int(5)},
        {CellValue::from_date_time("x"), column("v", "varchar"), CellValue::from_text("x")},
    });
}

}  // namespace
}  // namespace velmo::db::mysql
