#pragma once
// One decoded value of a row, and the column types a result reports.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::pernock {

// The numbering is part of the interface: the SQL Server driver maps these codes to type names.
enum class ColumnType : std::uint8_t {
    Null = 0,
    Bit,
    Int1,
    Int2,
    Int4,
    Int8,
    Datetime4,
    Float4,
    Float8,
    Money,
    Datetime,
    Money4,
    Guid,
    Intn,
    Bitn,
    Decimaln,
    Numericn,
    Floatn,
    Datetimen,
    Daten,
    Timen,
    Datetime2,
    DatetimeOffsetn,
    BigVarBin,
    BigVarChar,
    BigBinary,
    BigChar,
    NVarchar,
    NChar,
    Xml,
    Udt,
    Text,
    Image,
    NText,
    SSVariant,
};

// The kind's name as written above, for error texts.
std::string_view kind_name(ColumnType type);

struct Numeric {
    unsigned __int128 magnitude = 0;
    bool negative = false;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::string text() const;
};

struct Money {
    std::int64_t ten_thousandths = 0;
    std::string text() const;
};

struct Guid {
    std::array<std::uint8_t, 16> bytes{};  // as on the wire: the first three groups little-endian
    std::string text() const;
};

struct Date {
    std::int32_t days = 0;  // since 0001-01-01
    std::string text() const;
};

struct Time {
    std::uint64_t increments = 0;  // of 10^-scale seconds since midnight
    std::uint8_t scale = 7;
    std::string text() const;
};

struct DateTime2 {
    Date date;
    Time time;
    std::string text() const;
};

struct DateTimeOffset {
    DateTime2 utc;
    std::int16_t offset_minutes = 0;
    std::string text() const;  // local time and offset
};

// datetime and smalldatetime: days since 1900-01-01 and 1/300 seconds since midnight.
struct LegacyDateTime {
    std::int32_t days = 0;
    std::uint32_t ticks = 0;
    bool small = false;  // a smalldatetime: whole minutes, written without seconds' fraction
    std::string text() const;
};

struct Binary {
    std::vector<std::uint8_t> bytes;
};

struct ColumnData {
    using Value =
        std::variant<std::monostate, bool, std::int64_t, double, std::string, Binary, Numeric,
                     Money, Guid, Date, Time, DateTime2, DateTimeOffset, LegacyDateTime>;
    ColumnType type = ColumnType::Null;
    Value value;
    // A sql_variant's base type: its value reads as a column of that type would.
    ColumnType variant_base = ColumnType::Null;
    bool is_null() const { return std::holds_alternative<std::monostate>(value); }
    // The value as text (UTF-8); "NULL" is never produced, an empty text stands for NULL.
    std::string text() const;
};

}  // namespace velmo::pernock
