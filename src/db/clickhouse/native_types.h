#pragma once

// The column types a binary (Native) answer is decoded from without the server's text: only those
// whose cell is certain to match what the TabSeparated answer gives. Any other type (composites,
// decimals, zoned times outside UTC, LowCardinality, aggregate states...) sends the read back to
// the text format.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::db::clickhouse::native {

enum class ValueKind : std::uint8_t {
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Int128,
    UInt128,
    Bool,
    Float32,
    Float64,
    String,
    FixedString,
    Date,
    Date32,
    DateTime,
    DateTime64,
    Uuid,
    Ipv4,
    Enum8,
    Enum16,
};

// What the server's text answer shows for times, learned from the server once.
struct ServerCalendar {
    bool zone_is_utc = false;  // a DateTime without a zone of its own shows UTC
    bool dates = false;        // the server's date texts are known: Date and DateTime are read
    // Old servers show the zero Date and DateTime as "0000-00-00" (and " 00:00:00"), and any
    // instant past the last day their calendar holds (2106-02-07) on 1970-01-01.
    bool old_calendar = false;
};

struct ColumnPlan {
    ValueKind kind = ValueKind::String;
    bool old_calendar = false;  // Date and DateTime: the old server's texts
    bool server_zone = false;   // a time without a zone of its own: shown in the server's zone
    bool nullable = false;
    std::uint32_t width = 0;  // FixedString(N): N
    std::uint32_t scale = 0;  // DateTime64(P): P
    std::vector<std::pair<std::int16_t, std::string>> enum_names;
};

// The plan of a type text as the server names it, or none when the binary value cannot be shown
// exactly as the text answer would.
std::optional<ColumnPlan> plan_column(std::string_view type_text, const ServerCalendar& calendar);

// True for the names of zones that are UTC at every instant.
bool is_utc_zone(std::string_view zone);

// The bytes of one value of a fixed-width kind; 0 for a String, whose values carry their length.
std::size_t fixed_value_width(const ColumnPlan& plan);

}  // namespace velmo::db::clickhouse::native
