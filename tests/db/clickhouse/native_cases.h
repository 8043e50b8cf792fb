#pragma once

// Typed values that the binary answer must show exactly as the text answer does, for both the
// old test server and the current engine: each case is one column of one type over hostile
// values, read both ways and compared cell by cell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/typed_column.h"
#include "db/typed_cell.h"

namespace velmo::db::clickhouse::testing {

struct NativeCase {
    std::string type;
    std::vector<std::string> values;  // SQL expressions, each cast to `type`
    bool binary = true;               // false: the read must fall back to the text answer
};

// One column "v" holding the values in order.
inline std::string native_case_select(const NativeCase& c) {
    std::string sql = "SELECT arrayJoin([";
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += "CAST(" + c.values[i] + " AS " + c.type + ")";
    }
    return sql + "]) AS v";
}

inline void expect_same_cells(const driver::ResultSet& binary, const driver::ResultSet& text,
                              const std::string& what) {
    ASSERT_EQ(binary.columns(), text.columns()) << what;
    ASSERT_EQ(binary.row_count(), text.row_count()) << what;
    for (std::size_t r = 0; r < text.row_count(); ++r) {
        for (std::size_t c = 0; c < text.column_count(); ++c) {
            const driver::CellValue& b = binary.cell(r, c);
            const driver::CellValue& t = text.cell(r, c);
            EXPECT_EQ(b.kind(), t.kind()) << what << " row " << r;
            EXPECT_EQ(driver::cell_display_text(b), driver::cell_display_text(t))
                << what << " row " << r;
            EXPECT_TRUE(b == t) << what << " row " << r;
        }
    }
}

// Rows [first, end) of a result read as held rows, visited as their columns lie: each goes to the
// visit of typed columns, once and in order, with the values of the text answer's cells, and
// the rows stay held.
inline void expect_same_typed_rows(const driver::ResultSet& binary, const driver::ResultSet& text,
                                   const std::string& what, std::size_t first = 0,
                                   std::size_t end = SIZE_MAX) {
    end = std::min(end, text.row_count());
    const std::size_t held = binary.lazy_rows_left();
    ASSERT_EQ(held, binary.row_count()) << what;
    std::size_t next = first, cell_rows = 0, wrong = 0;
    binary.visit_rows(
        first, end,
        [&](std::size_t, std::span<const driver::CellValue> cells) {
            cell_rows += cells.size() / std::max<std::size_t>(binary.column_count(), 1);
            return true;
        },
        [&](std::size_t at, std::size_t count, std::span<const driver::TypedColumn> columns) {
            EXPECT_EQ(at, next) << what;
            EXPECT_EQ(columns.size(), text.column_count()) << what;
            for (std::size_t r = 0; r < count && at + r < end; ++r) {
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    const driver::CellValue typed = db::testing::typed_cell(columns[c], r);
                    const driver::CellValue& t = text.cell(at + r, c);
                    if (typed.kind() != t.kind() || !(typed == t) ||
                        driver::cell_display_text(typed) != driver::cell_display_text(t)) {
                        if (++wrong <= 5)
                            ADD_FAILURE() << what << " row " << at + r << " column " << c << ": "
                                          << driver::cell_display_text(typed) << " against "
                                          << driver::cell_display_text(t);
                    }
                }
            }
            next = at + count;
            return true;
        },
        2);
    EXPECT_EQ(cell_rows, 0u) << what << ": rows decoded into cells";
    EXPECT_EQ(next, end) << what;
    EXPECT_EQ(wrong, 0u) << what;
    EXPECT_EQ(binary.lazy_rows_left(), held) << what;
}

// The cases both servers have.
inline std::vector<NativeCase> common_native_cases() {
    return {
        {"Int8", {"-128", "127", "0"}},
        {"Int16", {"-32768", "32767"}},
        {"Int32", {"-2147483648", "2147483647"}},
        {"Int64", {"-9223372036854775808", "9223372036854775807"}},
        {"UInt8", {"0", "255"}},
        {"UInt16", {"65535"}},
        {"UInt32", {"4294967295"}},
        {"UInt64", {"18446744073709551615", "0"}},
        {"Float32",
         {"0.1", "-0.", "nan", "-nan", "inf", "-inf", "1e-40 / 1e5", "3.4028235e38", "16777217",
          "1.5"}},
        {"Float64",
         {"0.1", "-0.", "nan", "-nan", "inf", "-inf", "1e-300 / 1e23", "1.7976931348623157e308",
          "1/3", "-1e100"}},
        {"String",
         {"''", "'a\\tb'", "'line\\nbreak'", "'back\\\\slash'", "'\\0nul'", "unhex('FF')",
          "'\xc3\xa9t\xc3\xa9'", "'quote''s'",
          "'a text longer than fourteen bytes, kept in the arena of its block rather than in the "
          "cell'",
          "'\\\\N'", "'Code: 1.'",
          // The one byte past ASCII last, in texts of one word, of just past one, of two.
          "concat('abcdefg', unhex('FF'))", "'abcdefg\xc3\xa9'",
          "concat('abcdefghijklmno', unhex('FF'))", "'abcdefghijklmn\xc3\xa9'",
          // Lengths of two bytes, in UTF-8 and not.
          "'" + std::string(150, 'w') + "'",
          "concat('" + std::string(140, 'z') + "', unhex('FF'))"}},
        {"FixedString(4)", {"'ab'", "unhex('00FF0000')", "'\\0\\0\\0\\0'", "'abcd'"}},
        {"Date",
         {"toUInt16(0)", "'2024-02-29'", "toUInt16(49710)", "toUInt16(49711)", "toUInt16(65535)"}},
        {"DateTime('UTC')",
         {"toUInt32(0)", "'2024-02-29 23:59:59'", "toUInt32(4294943999)", "toUInt32(4294944000)",
          "toUInt32(4294967295)"}},
        {"DateTime('Etc/UTC')", {"'2000-01-01 00:00:00'"}},
        {"DateTime", {"'2024-01-01 12:00:00'", "1"}},
        {"UUID",
         {"'00000000-0000-0000-0000-000000000000'", "'01234567-89ab-cdef-0011-223344556677'",
          "'ffffffff-ffff-ffff-ffff-fffffffffffe'"}},
        {"Enum8('a''q' = -1, 'tab\\there' = 2, '\xc3\xa9' = 3, 'back\\\\' = 127)",
         {"'a''q'", "'tab\\there'", "'\xc3\xa9'", "'back\\\\'"}},
        {"Enum16('low' = -32768, 'high' = 32767)", {"'low'", "'high'"}},
        {"Nullable(Int32)", {"NULL", "1", "NULL"}},
        {"Nullable(String)", {"NULL", "''", "'\\\\N'"}},
        {"Nullable(Float64)", {"NULL", "nan", "-0."}},
        {"Nullable(DateTime('UTC'))", {"NULL", "toUInt32(0)"}},
        {"Nullable(Date)", {"NULL", "toUInt16(0)", "toUInt16(1)"}},
        {"Nullable(FixedString(2))", {"NULL", "'a'"}},
        // Shown by the text answer only.
        {"Decimal(9, 3)", {"1.5", "-0.05"}, false},
        {"Decimal(38, 2)", {"'12345678901234567890.5'"}, false},
        {"DateTime('Asia/Kolkata')", {"0"}, false},
        {"Nullable(DateTime('Europe/Berlin'))", {"NULL", "'2024-10-27 02:30:00'"}, false},
        {"Array(String)", {"['a\\tb', 'q''x']", "[]"}, false},
        {"Tuple(Int32, String)", {"(1, 'x')"}, false},
        {"Array(Nullable(FixedString(2)))", {"[NULL, 'ab']"}, false},
    };
}

}  // namespace velmo::db::clickhouse::testing
