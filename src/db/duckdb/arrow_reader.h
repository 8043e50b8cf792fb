#pragma once

// Our small reader of Arrow C data arrays: parses a result's Arrow schema once into a field tree,
// then reads any cell of a record batch as an engine value or directly as a grid cell.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/duckdb/arrow_abi.h"
#include "db/duckdb/engine_value.h"

namespace velmo::db::duckdb {

enum class ArrowKind : std::uint8_t {
    Null,
    Bool,
    SignedInt,
    UnsignedInt,
    Float16,
    Float32,
    Float64,
    Decimal,
    Date32,
    Date64,
    Time32,
    Time64,
    Timestamp,
    Duration,
    IntervalMonths,
    IntervalDayTime,
    IntervalMonthDayNano,
    Utf8,
    LargeUtf8,
    Utf8View,
    Binary,
    LargeBinary,
    BinaryView,
    FixedBinary,
    List,
    LargeList,
    FixedList,
    Struct,
    Map,
    DenseUnion,
    SparseUnion,
    Unsupported,
};

// What the Arrow type alone cannot say: DuckDB exports HUGEINT and UHUGEINT as 128-bit decimals.
// What a field's storage stands for where the Arrow type alone does not tell: DuckDB's 128-bit
// integers, and the extension types of its lossless export (UUID, BOOLEAN as int8, TIMETZ with
// its offset, BIT with its length, BIGNUM in its stored form).
enum class EngineTypeHint : std::uint8_t {
    None,
    HugeInt,
    UHugeInt,
    Uuid,
    Bool8,
    TimeTz,
    Bit,
    BigNum
};

struct ArrowField {
    ArrowKind kind = ArrowKind::Unsupported;
    std::string format;
    std::string name;
    int bit_width = 0;      // integers and decimals
    int precision = 0;      // decimals
    int scale = 0;          // decimals
    std::int64_t size = 0;  // fixed-size binaries and lists
    TimeUnit unit = TimeUnit::Micro;
    bool with_zone = false;  // timestamps carrying a time zone
    EngineTypeHint hint = EngineTypeHint::None;
    std::vector<std::int8_t> union_type_ids;  // child position per type id order
    std::vector<ArrowField> children;
    std::unique_ptr<ArrowField> dictionary;  // the value field of a dictionary-encoded field

    ArrowField() = default;
    ArrowField(ArrowField&&) noexcept = default;
    ArrowField& operator=(ArrowField&&) noexcept = default;
};

ArrowField parse_arrow_field(const ArrowSchema& schema);

// A TIMETZ as DuckDB writes it, from its stored bits: the time, then the offset's sign, hours, and
// minutes and seconds where they are not zero.
std::string time_tz_text(std::uint64_t bits);
// A BIT's digits from its stored bytes: the first byte counts the padding bits that lead the
// second.
std::string bit_text(std::string_view stored);
// A BIGNUM's decimal digits from its stored bytes (a three-byte header of sign and length, then
// the big-endian magnitude, every byte inverted when negative); none where the header does not
// count the bytes.
std::optional<std::string> big_num_text(std::string_view stored);

// The lower-case type name a result column shows.
std::string arrow_type_name(const ArrowField& field);

bool arrow_is_null(const ArrowArray& array, std::int64_t index);
EngineValue arrow_value(const ArrowField& field, const ArrowArray& array, std::int64_t index);
// The same as value_to_cell(arrow_value(...)) without the detour for scalar kinds.
driver::CellValue arrow_cell(const ArrowField& field, const ArrowArray& array, std::int64_t index);

}  // namespace velmo::db::duckdb
