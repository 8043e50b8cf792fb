/*
 * Turns result chunks in the Arrow C data layout into engine values, type names and grid cells.
 * parse_arrow_field comes first and builds a tree of ArrowField from the schema; arrow_value then
 * walks that tree and the ArrowArray tree side by side, so the two must describe the same column.
 * The public readers take an index relative to the array and add its offset once, while the
 * helpers that read buffers expect the sum; adding it twice or not at all reads another row's
 * data. Extension types are recognised at parse time and kept as a hint that is tried before the
 * plain storage kind.
 */
#include "db/duckdb/arrow_reader.h"

#include <duckdb.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql/duckdb_types.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::duckdb {

using driver::CellValue;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix just compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Takes the unit letter of an Arrow time format. Arrow's letter for microseconds, 'u', has no case
// of its own and is served by the default, as is an unknown letter.
TimeUnit unit_of(char code) {
    switch (code) {
        case 's':
            return TimeUnit::Second;
        case 'm':
            return TimeUnit::Milli;
        case 'n':
            return TimeUnit::Nano;
        default:
            return TimeUnit::Micro;
    }
}

std::string_view unit_name(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Second:
            return "second";
        case TimeUnit::Milli:
            return "millisecond";
        case TimeUnit::Micro:
            return "microsecond";
        case TimeUnit::Nano:
            return "nanosecond";
    }
    return "microsecond";
}

// Reads the leading digits and stops at the first other character, so a caller can hand over the
// rest of a list: "18,3" gives 18. Empty text or one that starts with anything but a digit, a
// minus sign included, gives 0.
std::int64_t parse_number(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Fills in the kind and its parameters from an Arrow format string. One-letter formats are settled
// first, then the longer ones, compared whole or by prefix when parameters follow. A format that
// matches nothing leaves the kind as it was.
void parse_simple(ArrowField& field, std::string_view f) {
    struct Int {
        char code;
        int bits;
        bool is_signed;
    };
    // Arrow writes signed integers with a small letter and the unsigned one of the same width with
    // its capital.
    static constexpr Int kInts[] = {{'c', 8, true},   {'C', 8, false}, {'s', 16, true},
                                    {'S', 16, false}, {'i', 32, true}, {'I', 32, false},
                                    {'l', 64, true},  {'L', 64, false}};
    if (f.size() == 1) {
        for (const Int& i : kInts) {
            if (f[0] == i.code) {
                field.kind = i.is_signed ? ArrowKind::SignedInt : ArrowKind::UnsignedInt;
                field.bit_width = i.bits;
                return;
            }
        }
        switch (f[0]) {
            case 'n':
                field.kind = ArrowKind::Null;
                return;
            case 'b':
                field.kind = ArrowKind::Bool;
                return;
            case 'e':
                field.kind = ArrowKind::Float16;
                return;
            case 'f':
                field.kind = ArrowKind::Float32;
                return;
            case 'g':
                field.kind = ArrowKind::Float64;
                return;
            case 'u':
                field.kind = ArrowKind::Utf8;
                return;
            case 'U':
                field.kind = ArrowKind::LargeUtf8;
                return;
            case 'z':
                field.kind = ArrowKind::Binary;
                return;
            case 'Z':
                field.kind = ArrowKind::LargeBinary;
                return;
            default:
                return;
        }
    }
    if (f == "vu") {
        field.kind = ArrowKind::Utf8View;
    } else if (f == "vz") {
        field.kind = ArrowKind::BinaryView;
    } else if (starts_with(f, "w:")) {
        field.kind = ArrowKind::FixedBinary;
        field.size = parse_number(f.substr(2));
    } else if (starts_with(f, "d:")) {
        field.kind = ArrowKind::Decimal;
        const std::string_view rest = f.substr(2);
        const std::size_t comma = rest.find(',');
        field.precision = static_cast<int>(parse_number(rest));
        // The width is written only when it is not 128: "d:18,3" is precision 18, scale 3 in 128
        // bits, while "d:18,3,64" has the same precision and scale in 64 bits.
        field.bit_width = 128;
        if (comma != std::string_view::npos) {
            const std::string_view after = rest.substr(comma + 1);
            field.scale = static_cast<int>(parse_number(after));
            const std::size_t second = after.find(',');
            if (second != std::string_view::npos)
                field.bit_width = static_cast<int>(parse_number(after.substr(second + 1)));
        }
    } else if (f == "tdD") {
        field.kind = ArrowKind::Date32;
    } else if (f == "tdm") {
        field.kind = ArrowKind::Date64;
    } else if (f.size() == 3 && starts_with(f, "tt")) {
        field.unit = unit_of(f[2]);
        // Arrow stores seconds and milliseconds of a day in 32 bits and the finer units in 64. The
        // kind chooses the width arrow_value loads, so it has to follow the unit.
        field.kind = (f[2] == 's' || f[2] == 'm') ? ArrowKind::Time32 : ArrowKind::Time64;
    } else if (f.size() >= 4 && starts_with(f, "ts") && f[3] == ':') {
        field.kind = ArrowKind::Timestamp;
        field.unit = unit_of(f[2]);
        // The zone's name follows the colon and may be missing: "tsu:" has four characters and no
        // zone, "tsu:UTC" has one. Only its presence is kept.
        field.with_zone = f.size() > 4;
    } else if (f.size() == 3 && starts_with(f, "tD")) {
        field.kind = ArrowKind::Duration;
        field.unit = unit_of(f[2]);
    } else if (f == "tiM") {
        field.kind = ArrowKind::IntervalMonths;
    } else if (f == "tiD") {
        field.kind = ArrowKind::IntervalDayTime;
    } else if (f == "tin") {
        field.kind = ArrowKind::IntervalMonthDayNano;
    } else if (f == "+l") {
        field.kind = ArrowKind::List;
    } else if (f == "+L") {
        field.kind = ArrowKind::LargeList;
    } else if (starts_with(f, "+w:")) {
        field.kind = ArrowKind::FixedList;
        field.size = parse_number(f.substr(3));
    } else if (f == "+s") {
        field.kind = ArrowKind::Struct;
    } else if (f == "+m") {
        field.kind = ArrowKind::Map;
    } else if (starts_with(f, "+ud:") || starts_with(f, "+us:")) {
        field.kind = f[2] == 'd' ? ArrowKind::DenseUnion : ArrowKind::SparseUnion;
        std::string_view ids = f.substr(4);
        while (!ids.empty()) {
            // The position in this list is the child's number and the entry is the id found in the
            // data. "+us:0,1,5" gives {0, 1, 5}, so an id of 5 means the third child. parse_number
            // stops at each comma by itself.
            field.union_type_ids.push_back(static_cast<std::int8_t>(parse_number(ids)));
            const std::size_t comma = ids.find(',');
            if (comma == std::string_view::npos) break;
            ids.remove_prefix(comma + 1);
        }
    }
}

// Arrow packs bits from the least significant end: index 10 is byte 1, bit 2. The index already
// includes the array's offset.
bool bit_set(const void* buffer, std::int64_t index) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return (bytes[index >> 3] >> (index & 7)) & 1;
}

// Reads entry `index` of a buffer of T, the array's offset already added in. The copy through
// memcpy avoids any demand on the buffer's alignment. Nothing is checked against the array's
// length, so the caller must stay within it.
template <typename T>
T load(const ArrowArray& array, int buffer, std::int64_t index) {
    T value;
    std::memcpy(&value, static_cast<const char*>(array.buffers[buffer]) + index * sizeof(T),
                sizeof(T));
    return value;
}

// Buffer 1 holds the values of fixed-width arrays, as buffer 0 is the validity bitmap. Loading at
// the exact width and then widening keeps the sign: an 8-bit 0xFF comes back as -1, where
// unsigned_at gives 255.
std::int64_t signed_at(const ArrowArray& array, int bits, std::int64_t i) {
    switch (bits) {
        case 8:
            return load<std::int8_t>(array, 1, i);
        case 16:
            return load<std::int16_t>(array, 1, i);
        case 32:
            return load<std::int32_t>(array, 1, i);
        default:
            return load<std::int64_t>(array, 1, i);
    }
}

std::uint64_t unsigned_at(const ArrowArray& array, int bits, std::int64_t i) {
    switch (bits) {
        case 8:
            return load<std::uint8_t>(array, 1, i);
        case 16:
            return load<std::uint16_t>(array, 1, i);
        case 32:
            return load<std::uint32_t>(array, 1, i);
        default:
            return load<std::uint64_t>(array, 1, i);
    }
}

// Widens an IEEE half: 1 sign bit, 5 exponent bits, 10 mantissa bits. For 0x3C00 the exponent is
// 15 and the mantissa 0, so the result is 1024 * 2^(15-25) = 1.
float half_to_float(std::uint16_t half) {
    const int sign = (half >> 15) & 1;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? INFINITY : NAN;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    // Negating at the end also keeps the sign of zero and of infinity.
    return sign ? -value : value;
}

// Gives the unscaled integer; the scale stays in the field. The 32- and 64-bit forms are widened
// with their sign.
__int128 decimal_at(const ArrowArray& array, int bits, std::int64_t i) {
    switch (bits) {
        case 32:
            return load<std::int32_t>(array, 1, i);
        case 64:
            return load<std::int64_t>(array, 1, i);
        default: {
            __int128 value;
            std::memcpy(&value, static_cast<const char*>(array.buffers[1]) + i * 16, 16);
            return value;
        }
    }
}

// The bytes of a text or binary entry.
std::string_view bytes_at(const ArrowField& field, const ArrowArray& array, std::int64_t i) {
    switch (field.kind) {
        case ArrowKind::Utf8:
        case ArrowKind::Binary: {
            // The offsets buffer has one entry more than the array, so entry i runs from offset i
            // to offset i+1 and the last one needs no special case. Equal offsets mean empty text.
            // The view returned points into the array's buffer and lasts only as long as the
            // array.
            const auto begin = load<std::int32_t>(array, 1, i);
            const auto end = load<std::int32_t>(array, 1, i + 1);
            return {static_cast<const char*>(array.buffers[2]) + begin,
                    static_cast<std::size_t>(end - begin)};
        }
        case ArrowKind::LargeUtf8:
        case ArrowKind::LargeBinary: {
            const auto begin = load<std::int64_t>(array, 1, i);
            const auto end = load<std::int64_t>(array, 1, i + 1);
            return {static_cast<const char*>(array.buffers[2]) + begin,
                    static_cast<std::size_t>(end - begin)};
        }
        case ArrowKind::Utf8View:
        case ArrowKind::BinaryView: {
            // Each view takes 16 bytes and starts with the length. Up to 12 bytes of content
            // follow it directly; longer content leaves a 4-byte prefix there, then a buffer
            // number and an offset at bytes 8 and 12.
            const char* view = static_cast<const char*>(array.buffers[1]) + i * 16;
            std::int32_t length;
            std::memcpy(&length, view, 4);
            if (length <= 12) return {view + 4, static_cast<std::size_t>(length)};
            std::int32_t buffer_index;
            std::int32_t offset;
            std::memcpy(&buffer_index, view + 8, 4);
            std::memcpy(&offset, view + 12, 4);
            // Buffers 0 and 1 are the validity bits and the views themselves, so data buffer 0 is
            // the array's buffer 2.
            return {static_cast<const char*>(array.buffers[2 + buffer_index]) + offset,
                    static_cast<std::size_t>(length)};
        }
        case ArrowKind::FixedBinary:
            return {static_cast<const char*>(array.buffers[1]) + i * field.size,
                    static_cast<std::size_t>(field.size)};
        default:
            return {};
    }
}

// Brings a count of any unit to nanoseconds, the unit IntervalValue is filled with here: 5
// milliseconds become 5'000'000.
std::int64_t duration_nanos(TimeUnit unit, std::int64_t count) {
    switch (unit) {
        case TimeUnit::Second:
            return count * 1'000'000'000;
        case TimeUnit::Milli:
            return count * 1'000'000;
        case TimeUnit::Micro:
            return count * 1'000;
        case TimeUnit::Nano:
            return count;
    }
    return count;
}

// For a dictionary-encoded column the field's own kind and width describe the index, not the
// value. The result counts from the start of the dictionary array, before that array's own offset.
std::int64_t dictionary_index(const ArrowField& field, const ArrowArray& array, std::int64_t i) {
    if (field.kind == ArrowKind::UnsignedInt)
        return static_cast<std::int64_t>(unsigned_at(array, field.bit_width, i));
    return signed_at(array, field.bit_width, i);
}

// Child positions of list-like entries: [begin, end) in the child array's own numbering.
std::pair<std::int64_t, std::int64_t> list_range(const ArrowField& field, const ArrowArray& array,
                                                 std::int64_t i) {
    // Fixed-size lists have no offsets buffer, so the range is computed: with size 3, entry 2
    // covers children 6 to 8. The other two read neighbouring offsets, which differ only in width.
    if (field.kind == ArrowKind::FixedList) return {i * field.size, (i + 1) * field.size};
    if (field.kind == ArrowKind::LargeList)
        return {load<std::int64_t>(array, 1, i), load<std::int64_t>(array, 1, i + 1)};
    return {load<std::int32_t>(array, 1, i), load<std::int32_t>(array, 1, i + 1)};
}

// The value of `key` in Arrow's metadata encoding: a count, then each key and value as a length
// and its bytes (lengths and count in native order).
std::string_view metadata_value(const char* metadata, std::string_view key) {
    if (metadata == nullptr) return {};
    // Steps the metadata pointer forward as it reads. The lengths follow text of any size and so
    // may be unaligned, which is why they are copied out and not read in place.
    const auto read_int = [&](std::int32_t& out) {
        std::memcpy(&out, metadata, sizeof out);
        metadata += sizeof out;
    };
    std::int32_t count = 0;
    read_int(count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        read_int(length);
        const std::string_view name(metadata, static_cast<std::size_t>(length));
        metadata += length;
        // The value's length has to be read even when the key does not match, since it is the only
        // way to find the next key.
        read_int(length);
        const std::string_view value(metadata, static_cast<std::size_t>(length));
        metadata += length;
        if (name == key) return value;
    }
    return {};
}

// Names the extension type of a field, or None when it should be read as its plain storage. Each
// name counts only together with the storage it is expected in, because extension_value later
// reads the bytes by the hint. The field's kind, size and width must therefore be parsed before
// this runs.
EngineTypeHint extension_hint(const ArrowSchema& schema, const ArrowField& field) {
    const std::string_view name = metadata_value(schema.metadata, "ARROW:extension:name");
    if (name.empty()) return EngineTypeHint::None;
    if (name == "arrow.uuid" && field.kind == ArrowKind::FixedBinary && field.size == 16)
        return EngineTypeHint::Uuid;
    if (name == "arrow.bool8" && field.kind == ArrowKind::SignedInt && field.bit_width == 8)
        return EngineTypeHint::Bool8;
    if (name != "arrow.opaque") return EngineTypeHint::None;
    const std::string_view about = metadata_value(schema.metadata, "ARROW:extension:metadata");
    // The metadata is JSON but is searched as text, so the pair must be spelled exactly like this,
    // without blanks around the colon. Anything else falls back to the plain storage. Other
    // vendors may use the same type names, hence the vendor test first.
    if (about.find("\"vendor_name\":\"DuckDB\"") == std::string_view::npos)
        return EngineTypeHint::None;
    const auto named = [&](std::string_view type) {
        return about.find("\"type_name\":\"" + std::string(type) + "\"") != std::string_view::npos;
    };
    if (field.kind == ArrowKind::FixedBinary && field.size == 16) {
        if (named("hugeint")) return EngineTypeHint::HugeInt;
        if (named("uhugeint")) return EngineTypeHint::UHugeInt;
    }
    if (field.kind == ArrowKind::FixedBinary && field.size == 8 && named("time_tz"))
        return EngineTypeHint::TimeTz;
    if ((field.kind == ArrowKind::Binary || field.kind == ArrowKind::LargeBinary ||
         field.kind == ArrowKind::BinaryView) &&
        named("bit"))
        return EngineTypeHint::Bit;
    if ((field.kind == ArrowKind::Binary || field.kind == ArrowKind::LargeBinary ||
         field.kind == ArrowKind::BinaryView) &&
        named("bignum"))
        return EngineTypeHint::BigNum;
    return EngineTypeHint::None;
}

std::string uuid_text(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives the usual groups of 8-4-4-4-12
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02x}", static_cast<unsigned char>(bytes[i]));
    }
    return text;
}

// The value of a field whose storage an extension type names.
std::optional<EngineValue> extension_value(const ArrowField& field, const ArrowArray& array,
                                           std::int64_t i) {
    // An empty result is not an error: arrow_value then goes on and reads the field by its storage
    // kind. The caller has already dealt with nulls and passes `i` with the offset added.
    switch (field.hint) {
        case EngineTypeHint::Uuid:
            return EngineValue{TextValue{uuid_text(bytes_at(field, array, i))}};
        case EngineTypeHint::Bool8:
            // Stored as a whole byte, not a bit, and every value but 0 counts as true.
            return EngineValue{BoolValue{signed_at(array, 8, i) != 0}};
        case EngineTypeHint::TimeTz: {
            std::uint64_t bits = 0;
            const std::string_view stored = bytes_at(field, array, i);
            // The copy is limited to the smaller of the two sizes, so short storage leaves the
            // remaining bytes zero.
            std::memcpy(&bits, stored.data(), std::min(stored.size(), sizeof bits));
            return EngineValue{TextValue{time_tz_text(bits)}};
        }
        case EngineTypeHint::Bit:
            return EngineValue{TextValue{bit_text(bytes_at(field, array, i))}};
        case EngineTypeHint::BigNum:
            // Bytes that don't hold together as a number are shown as a blob through the fallback.
            if (auto text = big_num_text(bytes_at(field, array, i)))
                return EngineValue{TextValue{std::move(*text)}};
            return std::nullopt;
        case EngineTypeHint::HugeInt:
        case EngineTypeHint::UHugeInt:
            if (field.kind == ArrowKind::FixedBinary) {
                // The same 16 bytes serve both types and only the last cast differs: with all bits
                // set, UHugeInt is 2^128 - 1 and HugeInt is -1.
                unsigned __int128 raw = 0;
                const std::string_view stored = bytes_at(field, array, i);
                std::memcpy(&raw, stored.data(), std::min(stored.size(), sizeof raw));
                if (field.hint == EngineTypeHint::UHugeInt) return EngineValue{UHugeIntValue{raw}};
                return EngineValue{HugeIntValue{static_cast<__int128>(raw)}};
            }
            return std::nullopt;
        case EngineTypeHint::None:
            break;
    }
    return std::nullopt;
}

}  // namespace

// Writes a time with its UTC offset, leaving out the offset parts that are zero. DuckDB's own
// function unpacks the bits; the clock fields are then joined into microseconds of the day, the
// form time_text is given.
std::string time_tz_text(std::uint64_t bits) {
    const duckdb_time_tz_struct parts = duckdb_from_time_tz(duckdb_time_tz{bits});
    const std::uint64_t micros = ((static_cast<std::uint64_t>(parts.time.hour) * 60 +
                                   static_cast<std::uint64_t>(parts.time.min)) *
                                      60 +
                                  static_cast<std::uint64_t>(parts.time.sec)) *
                                     1'000'000 +
                                 static_cast<std::uint64_t>(parts.time.micros);
    const std::int32_t offset = parts.offset;
    // The sign is written separately, so the parts are cut from the magnitude: -12600 seconds is
    // 12600, giving "-03:30". Dividing the negative number would put a minus on each part.
    const std::uint32_t magnitude =
        offset < 0 ? static_cast<std::uint32_t>(-offset) : static_cast<std::uint32_t>(offset);
    std::string text = time_text(static_cast<std::int64_t>(micros)) + (offset < 0 ? "-" : "+") +
                       fmt::format("{:02}", magnitude / 3600);
    // Any left-over seconds also make this remainder non-zero, so minutes are written whenever
    // seconds are: 3601 gives "+01:00:01", never "+01:01" for a second.
    if (magnitude % 3600 != 0) text += fmt::format(":{:02}", magnitude / 60 % 60);
    if (magnitude % 60 != 0) text += fmt::format(":{:02}", magnitude % 60);
    return text;
}

// Writes a stored bit string as 0s and 1s. The first byte tells how many leading bits of the next
// one are padding: the bytes 0x05 0xFD hold 11111101 with 5 bits to skip, which leaves "101".
// Empty storage gives empty text.
std::string bit_text(std::string_view stored) {
    std::string text;
    if (stored.empty()) return text;
    const auto padding = static_cast<std::size_t>(static_cast<unsigned char>(stored[0]));
    const std::string_view bits = stored.substr(1);
    text.reserve(bits.size() * 8);
    for (std::size_t i = padding; i < bits.size() * 8; ++i)
        text += (static_cast<unsigned char>(bits[i / 8]) >> (7 - i % 8)) & 1 ? '1' : '0';
    return text;
}

// Turns a stored big number into decimal digits, or nothing when the header does not fit the
// bytes. Three header bytes carry the sign and the length, then the magnitude follows; a negative
// number has all its bytes inverted. For example 80 00 01 FF is 255, and 7F FF FE FE is -1.
std::optional<std::string> big_num_text(std::string_view stored) {
    // Three header bytes and at least one of magnitude; the reads below rely on it.
    if (stored.size() < 4) return std::nullopt;
    const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(stored[i]); };
    // A set top bit means not negative. It has to be read before the inversion is undone, as it
    // decides whether there is one.
    const bool negative = (byte_at(0) & 0x80) == 0;
    const std::uint8_t flip = negative ? 0xFF : 0x00;
    const std::uint32_t header = static_cast<std::uint32_t>(byte_at(0) ^ flip) << 16 |
                                 static_cast<std::uint32_t>(byte_at(1) ^ flip) << 8 |
                                 static_cast<std::uint32_t>(byte_at(2) ^ flip);
    // The low 23 bits are the count of magnitude bytes and must match what is really there: 4
    // bytes in all need a count of 1.
    if ((header & 0x7FFFFF) != stored.size() - 3) return std::nullopt;
    // The magnitude, most significant byte first, into base 10^9 limbs, least significant first.
    // Written here rather than through the C API, whose byte order its header and its code
    // disagree on.
    constexpr std::uint64_t kLimb = 1'000'000'000;
    std::vector<std::uint32_t> limbs;
    for (std::size_t i = 3; i < stored.size(); ++i) {
        // Each step multiplies the whole number by 256 and adds the next byte. A limb stays below
        // 10^9, so the 64-bit product cannot overflow, and the carry is at most 256. For the bytes
        // 01 00 the single limb goes from 1 to 256.
        std::uint64_t carry = byte_at(i) ^ flip;
        for (auto& limb : limbs) {
            const std::uint64_t next = (std::uint64_t{limb} << 8) + carry;
            limb = static_cast<std::uint32_t>(next % kLimb);
            carry = next / kLimb;
        }
        // A limb is added only for a carry that isn't zero. Leading zero bytes thus add none, and
        // the top limb is never zero, which the printing below depends on.
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    // All magnitude bytes were zero. This comes before the sign is written, so there is no "-0".
    if (limbs.empty()) return "0";
    std::string text = negative ? "-" : "";
    text += std::to_string(limbs.back());
    // Every limb below the top one stands for exactly nine digits, so its zeros must be kept:
    // limbs {5, 1} are 1000000005, not 15.
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb)
        text += fmt::format("{:09}", *limb);
    return text;
}

// Builds the field tree, children and dictionary included. Names and formats are copied into
// strings, so the tree does not depend on the schema after this returns. A missing name or format
// becomes empty text.
ArrowField parse_arrow_field(const ArrowSchema& schema) {
    ArrowField field;
    field.format = schema.format ? schema.format : "";
    field.name = schema.name ? schema.name : "";
    parse_simple(field, field.format);
    // Must follow parse_simple, as it compares the extension's name with the storage just parsed.
    field.hint = extension_hint(schema, field);
    for (std::int64_t c = 0; c < schema.n_children; ++c)
        field.children.push_back(parse_arrow_field(*schema.children[c]));
    // The field keeps the index type as its own kind, and the type of the values goes under
    // `dictionary`.
    if (schema.dictionary)
        field.dictionary = std::make_unique<ArrowField>(parse_arrow_field(*schema.dictionary));
    return field;
}

namespace {

// A member's name as a type's text reads it, so no name reads as part of the type (a field
// called "x JSON, y").
std::string member_name(const std::string& name) {
    return sql::duckdb_bare_member_name(name) ? name
                                              : sql::quote_ident(driver::kDialectDuckDb, name);
}

}  // namespace

// Names a type, descending into children for nested ones. The order matters: a dictionary is named
// by its values, then a hint overrides the storage, and only then does the storage kind decide.
std::string arrow_type_name(const ArrowField& field) {
    if (field.dictionary) return "dictionary(" + arrow_type_name(*field.dictionary) + ")";
    // Extension types are named as their plain export names them.
    switch (field.hint) {
        case EngineTypeHint::Bool8:
            return "boolean";
        case EngineTypeHint::HugeInt:
        case EngineTypeHint::UHugeInt:
            // Only the 16-byte storage needs a name of its own here; with any other the field's
            // kind names it below.
            if (field.kind == ArrowKind::FixedBinary) return "decimal(38,0)";
            break;
        case EngineTypeHint::Uuid:
            return "varchar";
        case EngineTypeHint::TimeTz:
            return "time64(us)";
        case EngineTypeHint::Bit:
            return "blob";
        case EngineTypeHint::BigNum:
            return "bignum";
        case EngineTypeHint::None:
            break;
    }
    switch (field.kind) {
        case ArrowKind::Bool:
            return "boolean";
        case ArrowKind::SignedInt:
            switch (field.bit_width) {
                case 8:
                    return "tinyint";
                case 16:
                    return "smallint";
                case 32:
                    return "integer";
                default:
                    return "bigint";
            }
        case ArrowKind::UnsignedInt:
            switch (field.bit_width) {
                case 8:
                    return "utinyint";
                case 16:
                    return "usmallint";
                case 32:
                    return "uinteger";
                default:
                    return "ubigint";
            }
        case ArrowKind::Float32:
            return "float";
        case ArrowKind::Float64:
            return "double";
        case ArrowKind::Timestamp:
            return field.with_zone ? "timestamptz" : "timestamp";
        case ArrowKind::Date32:
        case ArrowKind::Date64:
            return "date";
        case ArrowKind::Binary:
        case ArrowKind::LargeBinary:
        case ArrowKind::BinaryView:
            return "blob";
        case ArrowKind::Utf8:
        case ArrowKind::LargeUtf8:
        case ArrowKind::Utf8View:
            return "varchar";
        case ArrowKind::Decimal:
            // The common width has the short form, "decimal(18,3)"; others put the width in the
            // name and a blank after the comma, as in "decimal64(18, 3)".
            if (field.bit_width == 128)
                return fmt::format("decimal({},{})", field.precision, field.scale);
            return fmt::format("decimal{}({}, {})", field.bit_width, field.precision, field.scale);
        case ArrowKind::Time64:
            if (field.unit == TimeUnit::Micro) return "time";
            return fmt::format("time64({})", unit_name(field.unit));
        case ArrowKind::Time32:
            return fmt::format("time32({})", unit_name(field.unit));
        case ArrowKind::Null:
            return "null";
        case ArrowKind::Float16:
            return "float16";
        case ArrowKind::Duration:
            return fmt::format("duration({})", unit_name(field.unit));
        case ArrowKind::IntervalMonths:
            return "interval(yearmonth)";
        case ArrowKind::IntervalDayTime:
            return "interval(daytime)";
        case ArrowKind::IntervalMonthDayNano:
            return "interval(monthdaynano)";
        case ArrowKind::FixedBinary:
            return fmt::format("fixedsizebinary({})", field.size);
        case ArrowKind::List:
        case ArrowKind::LargeList:
        case ArrowKind::FixedList: {
            const std::string child =
                field.children.empty() ? std::string("null") : arrow_type_name(field.children[0]);
            if (field.kind == ArrowKind::FixedList)
                return fmt::format("fixedsizelist({}, {})", child, field.size);
            return (field.kind == ArrowKind::LargeList ? "largelist(" : "list(") + child + ")";
        }
        case ArrowKind::Struct:
        case ArrowKind::DenseUnion:
        case ArrowKind::SparseUnion: {
            std::string text = field.kind == ArrowKind::Struct ? "struct(" : "union(";
            for (std::size_t c = 0; c < field.children.size(); ++c) {
                if (c != 0) text += ", ";
                text +=
                    member_name(field.children[c].name) + " " + arrow_type_name(field.children[c]);
            }
            return text + ")";
        }
        case ArrowKind::Map: {
            // A map has one child, a struct of entries, whose first two children are the key and
            // the value. Without them there is nothing to name beyond "map".
            const ArrowField* entries = field.children.empty() ? nullptr : &field.children[0];
            if (!entries || entries->children.size() < 2) return "map";
            return "map(" + arrow_type_name(entries->children[0]) + ", " +
                   arrow_type_name(entries->children[1]) + ")";
        }
        case ArrowKind::Unsupported:
            break;
    }
    // A format that was not understood is shown by its Arrow code, so the column still has some
    // type text.
    return lib::ascii_lower(field.format);
}

bool arrow_is_null(const ArrowArray& array, std::int64_t index) {
    // Unions and null arrays carry no validity bitmap of their own.
    if (array.n_buffers == 0 || array.buffers[0] == nullptr) return false;
    // A set bit means the value is present, hence the negation. The bitmap is shared by all slices
    // of an array, so the offset has to be added.
    return !bit_set(array.buffers[0], array.offset + index);
}

// Reads one entry as an engine value and calls itself for dictionaries, lists, structs, maps and
// unions. `index` is relative to this array. A nested call passes a position relative to the
// child, which then adds its own offset. Text and bytes are copied into strings, so the value may
// outlive the array.
EngineValue arrow_value(const ArrowField& field, const ArrowArray& array, std::int64_t index) {
    if (field.kind == ArrowKind::Null) return {NullValue{}};
    // A union's first buffer holds type ids, which arrow_is_null would take for validity bits. Its
    // nulls come from the chosen child instead.
    if (field.kind != ArrowKind::DenseUnion && field.kind != ArrowKind::SparseUnion &&
        arrow_is_null(array, index))
        return {NullValue{}};
    const std::int64_t i = array.offset + index;
    // This array holds only indexes, and its null test is already done. The call into the
    // dictionary tests again, as the entry pointed at may be null itself.
    if (field.dictionary && array.dictionary)
        return arrow_value(*field.dictionary, *array.dictionary, dictionary_index(field, array, i));
    // Goes before the switch, which would otherwise show a UUID or a huge integer as a plain blob.
    if (field.hint != EngineTypeHint::None)
        if (auto value = extension_value(field, array, i)) return std::move(*value);
    switch (field.kind) {
        case ArrowKind::Bool:
            return {BoolValue{bit_set(array.buffers[1], i)}};
        case ArrowKind::SignedInt:
            return {IntValue{signed_at(array, field.bit_width, i)}};
        case ArrowKind::UnsignedInt:
            return {UIntValue{unsigned_at(array, field.bit_width, i)}};
        case ArrowKind::Float16:
            return {FloatValue{half_to_float(load<std::uint16_t>(array, 1, i))}};
        case ArrowKind::Float32:
            return {FloatValue{load<float>(array, 1, i)}};
        case ArrowKind::Float64:
            return {DoubleValue{load<double>(array, 1, i)}};
        case ArrowKind::Decimal: {
            const __int128 raw = decimal_at(array, field.bit_width, i);
            if (field.hint == EngineTypeHint::HugeInt) return {HugeIntValue{raw}};
            if (field.hint == EngineTypeHint::UHugeInt)
                return {UHugeIntValue{static_cast<unsigned __int128>(raw)}};
            return {DecimalValue{raw, static_cast<std::uint8_t>(field.scale)}};
        }
        case ArrowKind::Date32:
            return {DateValue{load<std::int32_t>(array, 1, i)}};
        case ArrowKind::Date64: {
            const std::int64_t ms = load<std::int64_t>(array, 1, i);
            std::int64_t days = ms / 86'400'000;
            // Division rounds towards zero, but a time before 1970 belongs to the earlier day: -1
            // ms divides to day 0 with remainder -1 and must become day -1. Exactly -86'400'000
            // leaves no remainder and stays at -1.
            if (ms % 86'400'000 < 0) --days;
            return {DateValue{static_cast<std::int32_t>(days)}};
        }
        case ArrowKind::Time32:
            return {TimeValue{field.unit, load<std::int32_t>(array, 1, i)}};
        case ArrowKind::Time64:
            return {TimeValue{field.unit, load<std::int64_t>(array, 1, i)}};
        case ArrowKind::Timestamp:
            return {TimestampValue{field.unit, load<std::int64_t>(array, 1, i), field.with_zone}};
        case ArrowKind::Duration:
            return {
                IntervalValue{0, 0, duration_nanos(field.unit, load<std::int64_t>(array, 1, i))}};
        case ArrowKind::IntervalMonths:
            return {IntervalValue{load<std::int32_t>(array, 1, i), 0, 0}};
        case ArrowKind::IntervalDayTime: {
            // An entry is a pair of 32-bit numbers, days then milliseconds, so the index is
            // doubled: entry 3 is at places 6 and 7.
            const auto days = load<std::int32_t>(array, 1, i * 2);
            const auto ms = load<std::int32_t>(array, 1, i * 2 + 1);
            return {IntervalValue{0, days, static_cast<std::int64_t>(ms) * 1'000'000}};
        }
        case ArrowKind::IntervalMonthDayNano: {
            // A 16-byte entry: months and days in 4 bytes each, then nanoseconds in 8. The three
            // stay separate, as a month has no fixed number of days and a day no fixed number of
            // hours.
            const char* base = static_cast<const char*>(array.buffers[1]) + i * 16;
            IntervalValue value;
            std::memcpy(&value.months, base, 4);
            std::memcpy(&value.days, base + 4, 4);
            std::memcpy(&value.nanos, base + 8, 8);
            return {value};
        }
        case ArrowKind::Utf8:
        case ArrowKind::LargeUtf8:
        case ArrowKind::Utf8View:
            return {TextValue{std::string(bytes_at(field, array, i))}};
        case ArrowKind::Binary:
        case ArrowKind::LargeBinary:
        case ArrowKind::BinaryView:
        case ArrowKind::FixedBinary:
            return {BlobValue{std::string(bytes_at(field, array, i))}};
        case ArrowKind::List:
        case ArrowKind::LargeList:
        case ArrowKind::FixedList: {
            ListValue list;
            if (field.children.empty() || array.n_children < 1) return {list};
            // The range is in the child's numbering without the child's offset; the nested call
            // adds that.
            const auto [begin, end] = list_range(field, array, i);
            for (std::int64_t c = begin; c < end; ++c)
                list.items.push_back(arrow_value(field.children[0], *array.children[0], c));
            return {std::move(list)};
        }
        case ArrowKind::Struct: {
            StructValue record;
            // Struct children line up with the parent's buffers, so they are given `i` and not
            // `index`: with a parent offset of 2, entry 3 reads entry 5 of each child. The loop
            // ends at the shorter of the two child counts.
            for (std::size_t c = 0;
                 c < field.children.size() && static_cast<std::int64_t>(c) < array.n_children; ++c)
                record.fields.push_back({field.children[c].name,
                                         arrow_value(field.children[c], *array.children[c], i)});
            return {std::move(record)};
        }
        case ArrowKind::Map: {
            MapValue map;
            if (field.children.empty() || array.n_children < 1) return {map};
            const ArrowField& entries = field.children[0];
            const ArrowArray& entry_array = *array.children[0];
            if (entries.children.size() < 2 || entry_array.n_children < 2) return {map};
            const auto [begin, end] = list_range(field, array, i);
            for (std::int64_t c = begin; c < end; ++c) {
                // The entries struct is skipped over and its children are read directly, so its
                // own offset must be added here. Duplicate keys are kept, in stored order.
                const std::int64_t at = entry_array.offset + c;
                map.entries.push_back(
                    {arrow_value(entries.children[0], *entry_array.children[0], at),
                     arrow_value(entries.children[1], *entry_array.children[1], at)});
            }
            return {std::move(map)};
        }
        case ArrowKind::DenseUnion:
        case ArrowKind::SparseUnion: {
            // Unions have no validity bitmap, so the type ids are in buffer 0, one signed byte per
            // entry.
            const auto type_id = load<std::int8_t>(array, 0, i);
            std::size_t child = 0;
            // Ids need not be 0, 1, 2, so the id is looked up by position. One that is not in the
            // list runs to its end and, with no child there, gives null.
            while (child < field.union_type_ids.size() && field.union_type_ids[child] != type_id)
                ++child;
            if (child >= field.children.size() ||
                static_cast<std::int64_t>(child) >= array.n_children)
                return {NullValue{}};
            // Dense children hold only their own entries, so a second buffer tells the place in
            // the child. Sparse children are as long as the union, and the same position serves.
            const std::int64_t at =
                field.kind == ArrowKind::DenseUnion ? load<std::int32_t>(array, 1, i) : i;
            UnionValue value;
            value.member.push_back(arrow_value(field.children[child], *array.children[child], at));
            return {std::move(value)};
        }
        case ArrowKind::Null:
        case ArrowKind::Unsupported:
            break;
    }
    // A type without a reader shows its name in brackets, such as "(interval)", in place of a
    // value, so the row can still be displayed.
    return {TextValue{"(" + arrow_type_name(field) + ")"}};
}

// Builds a grid cell. Integers, doubles, text and bytes go straight from the buffers into a
// CellValue, without an EngineValue and its string copy in between; all other kinds take the long
// way through arrow_value. Each direct case must do its own null test, since arrow_value is not
// there to do it.
CellValue arrow_cell(const ArrowField& field, const ArrowArray& array, std::int64_t index) {
    // Here the storage kind says nothing about what to show: a dictionary's kind is that of its
    // index, and a hinted field may store a UUID as bytes. Both must take the long way.
    if (field.dictionary || field.hint != EngineTypeHint::None)
        return value_to_cell(arrow_value(field, array, index), field.with_zone);
    switch (field.kind) {
        case ArrowKind::SignedInt:
            if (arrow_is_null(array, index)) return CellValue::null();
            return CellValue::from_int(signed_at(array, field.bit_width, array.offset + index));
        case ArrowKind::UnsignedInt:
            if (arrow_is_null(array, index)) return CellValue::null();
            return CellValue::from_uint(unsigned_at(array, field.bit_width, array.offset + index));
        case ArrowKind::Float64:
            if (arrow_is_null(array, index)) return CellValue::null();
            return CellValue::from_float(load<double>(array, 1, array.offset + index));
        case ArrowKind::Utf8:
        case ArrowKind::LargeUtf8:
        case ArrowKind::Utf8View:
            if (arrow_is_null(array, index)) return CellValue::null();
            return CellValue::from_text(bytes_at(field, array, array.offset + index));
        case ArrowKind::Binary:
        case ArrowKind::LargeBinary:
        case ArrowKind::BinaryView:
        case ArrowKind::FixedBinary:
            if (arrow_is_null(array, index)) return CellValue::null();
            return CellValue::from_bytes(bytes_at(field, array, array.offset + index));
        default:
            return value_to_cell(arrow_value(field, array, index), field.with_zone);
    }
}

}  // namespace velmo::db::duckdb
