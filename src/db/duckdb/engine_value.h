#pragma once

// One DuckDB result value as read from its Arrow array, and how it becomes a grid cell, a JSON
// value (inside nested values) and display text.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"

namespace velmo::db::duckdb {

enum class TimeUnit : std::uint8_t { Second, Milli, Micro, Nano };

struct EngineValue;
// Plain structs rather than std::pair: a pair of a still incomplete EngineValue asks whether it
// is default constructible while EngineValue is being defined, which clang cannot answer.
struct StructField;
struct MapEntry;

struct NullValue {};
struct BoolValue {
    bool value = false;
};
struct IntValue {
    std::int64_t value = 0;
};
struct UIntValue {
    std::uint64_t value = 0;
};
struct HugeIntValue {
    __int128 value = 0;
};
struct UHugeIntValue {
    unsigned __int128 value = 0;
};
struct FloatValue {
    float value = 0;
};
struct DoubleValue {
    double value = 0;
};
struct DecimalValue {
    __int128 unscaled = 0;
    std::uint8_t scale = 0;
};
struct TimestampValue {
    TimeUnit unit = TimeUnit::Micro;
    std::int64_t count = 0;  // since 1970-01-01 00:00:00 UTC
    bool with_zone = false;  // TIMESTAMPTZ inside a nested value
};
struct TextValue {
    std::string text;
};
struct BlobValue {
    std::string bytes;
};
struct DateValue {
    std::int32_t days = 0;
};
struct TimeValue {
    TimeUnit unit = TimeUnit::Micro;
    std::int64_t count = 0;  // since midnight
};
struct IntervalValue {
    std::int32_t months = 0;
    std::int32_t days = 0;
    std::int64_t nanos = 0;
};
struct ListValue {
    std::vector<EngineValue> items;  // LIST and ARRAY
};
struct StructValue {
    std::vector<StructField> fields;
};
struct MapValue {
    std::vector<MapEntry> entries;
};
struct UnionValue {
    std::vector<EngineValue> member;  // exactly one element
};

struct EngineValue {
    std::variant<NullValue, BoolValue, IntValue, UIntValue, HugeIntValue, UHugeIntValue, FloatValue,
                 DoubleValue, DecimalValue, TimestampValue, TextValue, BlobValue, DateValue,
                 TimeValue, IntervalValue, ListValue, StructValue, MapValue, UnionValue>
        value;
};

struct StructField {
    std::string name;
    EngineValue value;
};
struct MapEntry {
    EngineValue key;
    EngineValue value;
};

// The cell of a value; `with_zone` is the column's time-zone flag. Never fails.
driver::CellValue value_to_cell(const EngineValue& value, bool with_zone);
nlohmann::ordered_json value_to_json(const EngineValue& value);
// DuckDB's own text of a value, which a cast from VARCHAR to the value's type reads back as the
// same value: lists in [], structs and maps in {}, texts, blobs and dates quoted inside them.
std::string engine_text(const EngineValue& value);
// A blob as DuckDB writes it: printable ASCII kept, other bytes, backslash and quote as \xHH.
std::string blob_text(std::string_view bytes);
std::string map_key_text(const EngineValue& key);

// Texts of dates and times, proleptic Gregorian, astronomical years.
std::string date_text(std::int64_t days);
std::string time_text(std::int64_t micros);
std::string timestamp_text(std::int64_t micros, bool with_zone);
// A timestamp counted in any unit, written without converting the count to microseconds first
// (seconds and milliseconds of far dates would overflow); DuckDB's infinities by name.
std::string timestamp_text(TimeUnit unit, std::int64_t count, bool with_zone);

// The same texts written into a caller's buffer of `kDateTimeTextRoom` bytes, with no allocation:
// the chunk reader writes a million of them. Each returns the length written.
inline constexpr std::size_t kDateTimeTextRoom = 64;
std::size_t write_date_value(char* out, std::int32_t days);  // DuckDB's infinities by name
std::size_t write_timestamp(char* out, TimeUnit unit, std::int64_t count, bool with_zone);
std::string interval_text(std::int32_t months, std::int32_t days, std::int64_t nanos);
std::string decimal_text(__int128 unscaled, std::uint8_t scale);
std::string int128_text(__int128 value);
std::string uint128_text(unsigned __int128 value);

}  // namespace velmo::db::duckdb
