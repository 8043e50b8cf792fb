// SQL Server values into cells and cells into parameters.

#include "db/sqlserver/values.h"

#include <gtest/gtest.h>

#include "pernock/recorded_message.h"
#include "pernock/value_decoder.h"

namespace velmo::db::sqlserver {
namespace {

using driver::CellKind;
using driver::CellValue;
using pernock::ColumnData;
using pernock::ColumnType;

// A tinyint and a bit become unsigned cells; the wider integers become signed ones.
TEST(SqlServerValues, NumbersKeepTheirKind) {
    struct Case {
        ColumnData in;
        CellValue out;
    };
    // The bigint -9007199254740993 has no exact double, so a detour through floating point would
    // change it. A real of 0.1 must become the double 0.1 and not the longer number that plain
    // widening gives. Money counts ten-thousandths: -123456 is -12.3456. Its smallest value has no
    // positive counterpart in 64 bits, so its sign cannot be removed by negating it. A numeric
    // holds digits, sign, precision and scale: 5, negative, with scale 2 is -0.05. The scale is
    // kept for zero as well: 0.000.
    const std::vector<Case> cases = {
        {{ColumnType::Int1, std::int64_t{255}}, CellValue::from_uint(255)},
        {{ColumnType::Bit, true}, CellValue::from_uint(1)},
        {{ColumnType::Bitn, false}, CellValue::from_uint(0)},
        {{ColumnType::Int2, std::int64_t{-1}}, CellValue::from_int(-1)},
        {{ColumnType::Int8, std::int64_t{-9007199254740993}},
         CellValue::from_int(-9007199254740993)},
        {{ColumnType::Float4, 0.1f}, CellValue::from_float(0.1)},
        {{ColumnType::Float8, 2.5}, CellValue::from_float(2.5)},
        // Money is exact text: the largest money value has no double of its own.
        {{ColumnType::Money, pernock::Money{-123456}}, CellValue::from_text("-12.3456")},
        {{ColumnType::Money, pernock::Money{9223372036854775807}},
         CellValue::from_text("922337203685477.5807")},
        {{ColumnType::Money, pernock::Money{-9223372036854775807 - 1}},
         CellValue::from_text("-922337203685477.5808")},
        {{ColumnType::Money4, pernock::Money{-2147483648}}, CellValue::from_text("-214748.3648")},
        {{ColumnType::Numericn, pernock::Numeric{5, true, 5, 2}}, CellValue::from_text("-0.05")},
        {{ColumnType::Numericn, pernock::Numeric{150, false, 5, 2}}, CellValue::from_text("1.50")},
        {{ColumnType::Numericn, pernock::Numeric{12345, false, 5, 0}},
         CellValue::from_text("12345")},
        {{ColumnType::Numericn, pernock::Numeric{0, false, 3, 3}}, CellValue::from_text("0.000")},
        {{ColumnType::NVarchar, std::monostate{}}, CellValue::null()},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_value(c.in), c.out) << cell_display_text(c.out);
}

// A datetime counts days from 1900-01-01 and three-hundredths of a second: one tick is 3.33 ms and
// shows as .003. Days may be negative, so -1 is the last day of 1899. A date counts from
// 0001-01-01 instead.
TEST(SqlServerValues, DatesAndGuidsAreTexts) {
    const auto dt = decode_value({ColumnType::Datetime, pernock::LegacyDateTime{0, 1}});
    EXPECT_EQ(dt.kind(), CellKind::DateTime);
    EXPECT_EQ(dt.payload(), "1900-01-01 00:00:00.003");
    EXPECT_EQ(decode_value({ColumnType::Datetime, pernock::LegacyDateTime{-1, 0}}).payload(),
              "1899-12-31 00:00:00.000");
    EXPECT_EQ(decode_value({ColumnType::Daten, pernock::Date{0}}).payload(), "0001-01-01");
    pernock::Guid g;
    // Sixteen different bytes make a swapped pair visible. The first three groups are stored with
    // the lowest byte first, so A0 A1 A2 A3 is shown as A3A2A1A0; the last eight bytes keep their
    // order.
    for (int i = 0; i < 16; ++i)
        g.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
    const auto guid = decode_value({ColumnType::Guid, g});
    EXPECT_EQ(guid.kind(), CellKind::Text);
    EXPECT_EQ(guid.payload(), "A3A2A1A0-A5A4-A7A6-A8A9-AAABACADAEAF");
}

// A time holds a count of units and the scale that gives their size: 452960123 at scale 4 is
// 45296.0123 seconds, or 12:34:56.0123. The scale also sets the digits shown, none at 0 and seven
// at 7.
TEST(SqlServerValues, TimesKeepTheirScaleAndOffsetsShowLocalTime) {
    struct Case {
        ColumnData in;
        const char* text;
    };
    const pernock::Date day{738889};  // 2024-01-05
    // Two ticks are 6.67 ms and round up to .007. In the next case 600 and 59 minutes of ticks
    // make 10:59, and the true beside them leaves the fraction out. Offsets are in minutes and are
    // added to the stored UTC time, which can move the date either way.
    const std::vector<Case> cases = {
        {{ColumnType::Datetime, pernock::LegacyDateTime{0, 2}}, "1900-01-01 00:00:00.007"},
        {{ColumnType::Datetimen,
          pernock::LegacyDateTime{45294, 600 * 60 * 300 + 59 * 60 * 300, true}},
         "2024-01-05 10:59:00"},
        {{ColumnType::Timen, pernock::Time{45296, 0}}, "12:34:56"},
        {{ColumnType::Timen, pernock::Time{452960123, 4}}, "12:34:56.0123"},
        {{ColumnType::Datetime2, pernock::DateTime2{day, {1, 7}}}, "2024-01-05 00:00:00.0000001"},
        // 00:30 UTC at -01:00 is the evening before; 23:30 UTC at +05:30 is the next morning.
        {{ColumnType::DatetimeOffsetn, pernock::DateTimeOffset{{day, {1800, 0}}, -60}},
         "2024-01-04 23:30:00 -01:00"},
        {{ColumnType::DatetimeOffsetn, pernock::DateTimeOffset{{day, {84600, 0}}, 330}},
         "2024-01-06 05:00:00 +05:30"},
    };
    for (const auto& c : cases) {
        const auto cell = decode_value(c.in);
        EXPECT_EQ(cell.kind(), CellKind::DateTime) << c.text;
        EXPECT_EQ(cell.payload(), c.text);
    }
}

// A NULL cell has no type of its own and travels as an nvarchar. An unsigned number goes as a
// signed 64-bit integer when it fits; the largest one does not, so it is sent as its decimal
// digits.
TEST(SqlServerValues, ParametersTravelInTheirTdsForm) {
    const auto params = to_tds_params({CellValue::null(), CellValue::from_uint(5),
                                       CellValue::from_uint(18446744073709551615ULL),
                                       CellValue::from_text("x"), CellValue::from_float(1.5)});
    ASSERT_EQ(params.size(), 5u);
    EXPECT_TRUE(params[0].is_null());
    EXPECT_EQ(params[0].type, ColumnType::NVarchar);
    EXPECT_EQ(std::get<std::int64_t>(params[1].value), 5);
    EXPECT_EQ(std::get<std::string>(params[2].value), "18446744073709551615");
    EXPECT_EQ(std::get<std::string>(params[3].value), "x");
    EXPECT_EQ(params[4].type, ColumnType::Float8);
}

// A name is given only where the type alone decides it. The variable-length forms have none here,
// because datetimen can be smalldatetime or datetime depending on its length.
TEST(SqlServerValues, ColumnTypeNames) {
    EXPECT_EQ(column_type_name(ColumnType::Int4), "int");
    EXPECT_EQ(column_type_name(ColumnType::Bit), "bit");
    EXPECT_EQ(column_type_name(ColumnType::Guid), "uniqueidentifier");
    EXPECT_EQ(column_type_name(ColumnType::Bitn), std::nullopt);
    EXPECT_EQ(column_type_name(ColumnType::Datetimen), std::nullopt);
    EXPECT_EQ(column_type_name(ColumnType::Udt), std::nullopt);
}

// A server describes a nullable column with the variable-length form of its type; the name comes
// from the declared length.
TEST(SqlServerValues, NullableColumnsAreNamedByTheirDeclaredLength) {
    struct Case {
        pernock::recorded::Bytes type_info;
        std::optional<std::string> name;
    };
    // One first byte can stand beside several names: 0x26 is tinyint, smallint, int or bigint for
    // the lengths 1, 2, 4 and 8.
    const std::vector<Case> cases = {
        {{0x6F, 0x04}, "smalldatetime"},
        {{0x6F, 0x08}, "datetime"},
        {{0x68, 0x01}, "bit"},
        {{0x6E, 0x04}, "smallmoney"},
        {{0x6E, 0x08}, "money"},
        {{0x26, 0x01}, "tinyint"},
        {{0x26, 0x02}, "smallint"},
        {{0x26, 0x04}, "int"},
        {{0x26, 0x08}, "bigint"},
        {{0x6D, 0x04}, "real"},
        {{0x6D, 0x08}, "float"},
        {{0x6A, 0x11, 0x12, 0x04}, "decimal"},
        {{0x6C, 0x05, 0x0A, 0x00}, "numeric"},
        {{0x24, 0x10}, "uniqueidentifier"},
        {{0x29, 0x07}, "time"},
        {{0x2A, 0x03}, "datetime2"},
        {{0x2B, 0x00}, "datetimeoffset"},
        // A length no server sends for these types keeps the column unnamed.
        {{0x6F, 0x02}, std::nullopt},
        {{0x26, 0x03}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The bytes go through the same steps as a real column: read the type info, find the kind
        // with its length, then take the name. A read error is returned as text, so it shows up in
        // the comparison below.
        const std::string got = pernock::recorded::decode(c.type_info, [](auto& reader) {
            auto ti = pernock::read_type_info(reader);
            if (!ti) return "error: " + pernock::error_display(ti.error());
            return column_type_name(pernock::column_kind_of(*ti)).value_or("<none>");
        });
        // The casts print the bytes as numbers; without them they would appear as characters.
        EXPECT_EQ(got, c.name.value_or("<none>"))
            << int(c.type_info[0]) << " " << int(c.type_info[1]);
    }
}

}  // namespace
}  // namespace velmo::db::sqlserver
