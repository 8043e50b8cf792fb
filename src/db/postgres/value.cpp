/*
 * Decodes PostgreSQL's binary wire values in two ways. value_text gives the text form and calls
 * itself for array elements, range bounds, record fields and domain bases. decode_to gives a
 * result cell: numbers stay numbers, other values go as bytes with a kind to a sink, and the
 * decode_value and decode_into functions differ just in the sink they pass. Types without a case
 * in decode_to end up in value_text. Reading is bounds-checked, and many values that cannot be
 * read appear as hexadecimal text in a cell, where value_text returns an error.
 */
#include "db/postgres/value.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "db/postgres/value_builtin_texts.h"
#include "db/postgres/value_float_text.h"
#include "db/postgres/value_format.h"
#include "db/postgres/value_oids.h"
#include "db/postgres/value_short_texts.h"
#include "lib/ascii_case.h"
#include "lib/utf8.h"

namespace velmo::db::postgres::value {

namespace {

DecodeError decode_error(std::string_view detail) {
    return DecodeError{fmt::format("Cannot decode {}", detail)};
}
DecodeError short_value() {
    return decode_error("Value (length too short)");
}

// A cursor over the bytes of one value; every read past the end is the short-value error.
class ValueReader {
  public:
    // Holds a view, not a copy: the bytes must outlive the reader and the views that take() hands
    // out.
    explicit ValueReader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - at_; }
    Decoded<std::uint8_t> u8() {
        if (left() < 1) return std::unexpected(short_value());
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    Decoded<std::uint16_t> u16() { return number<std::uint16_t>(); }
    Decoded<std::int16_t> i16() { return number<std::int16_t>(); }
    Decoded<std::int32_t> i32() { return number<std::int32_t>(); }
    Decoded<std::uint32_t> u32() { return number<std::uint32_t>(); }
    Decoded<std::int64_t> i64() { return number<std::int64_t>(); }
    // The bounds test compares with what is left instead of adding to the position, so a huge
    // length cannot wrap around. A failed read leaves the position where it was.
    Decoded<std::string_view> take(std::size_t n) {
        if (left() < n) return std::unexpected(short_value());
        std::string_view out = bytes_.substr(at_, n);
        at_ += n;
        return out;
    }

  private:
    template <typename T>
    Decoded<T> number() {
        if (left() < sizeof(T)) return std::unexpected(short_value());
        // The wire order is big-endian; network_number yields the value as the machine holds it.
        const T value = network_number<T>(bytes_.data() + at_);
        at_ += sizeof(T);
        return value;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Declares the named variable, or returns the error from the function or lambda it stands in. It
// expands to several statements and also declares a second name with _read added, so it needs a
// braced scope, in a switch case too, and a name not yet used there.
#define VELMO_TRY(var, expr)                                     \
    auto var##_read = (expr);                                    \
    if (!var##_read) return std::unexpected(var##_read.error()); \
    auto var = *var##_read  // NOLINT(bugprone-macro-parentheses): var is the name declared

Decoded<std::string> utf8_text(std::string_view bytes) {
    if (!lib::is_valid_utf8(bytes))
        return std::unexpected(DecodeError{"invalid utf-8 sequence in value"});
    return std::string(bytes);
}

// Pairs with the put_ functions, which write into a buffer and return the end of what they wrote.
// The view is valid as long as that buffer is.
std::string_view as_view(const char* text, const char* end) {
    return {text, static_cast<std::size_t>(end - text)};
}

// The common numerics through the short writer; the rest digit by digit.
Decoded<void> append_numeric(TextOut& out, std::string_view bytes) {
    if (const auto numeric = short_numeric(bytes)) {
        char text[kNumericRoom];
        out.append(text, put_numeric(text, *numeric));
        return {};
    }
    // All reads that can fail come before the first append, so on an error nothing has been added
    // to the output and a caller can put another text in its place.
    ValueReader reader(bytes);
    VELMO_TRY(count, reader.i16());
    VELMO_TRY(weight, reader.i16());
    VELMO_TRY(sign, reader.u16());
    VELMO_TRY(scale, reader.u16());
    // A negative count is treated as no stored digits.
    const int digits = std::max<int>(count, 0);
    VELMO_TRY(digit_bytes, reader.take(static_cast<std::size_t>(digits) * 2));
    // Base-10000 digits, big-endian; positions outside the stored ones are zero.
    auto digit_value = [&](int position) -> std::uint64_t {
        if (position < 0 || position >= digits) return 0;
        const auto at = static_cast<std::size_t>(position) * 2;
        const auto high = static_cast<std::uint8_t>(digit_bytes[at]);
        const auto low = static_cast<std::uint8_t>(digit_bytes[at + 1]);
        const auto digit = static_cast<std::int16_t>((high << 8) | low);
        return static_cast<std::uint64_t>(std::max<std::int16_t>(digit, 0));
    };
    // 0x4000 is the wire's mark for a negative number.
    if (sign == 0x4000) out.push_back('-');
    if (weight < 0) {
        out.push_back('0');
    } else {
        // The weight is the power of 10000 of the first digit. 12345.67 has digits 1, 2345, 6700,
        // weight 1 and scale 2: the first group prints without padding as 1, the next as 2345.
        // Trailing zero groups are not sent, so 20000 is the single digit 2 with weight 1, and
        // position 1 reads as 0000.
        for (int p = 0; p <= weight; ++p) append_padded(out, digit_value(p), p == 0 ? 1 : 4);
    }
    if (scale != 0) {
        out.push_back('.');
        const std::size_t start = out.size();
        // For a small fraction this starts at a negative position, which reads as zero. 0.00005 is
        // the digit 5000 with weight -2 and scale 5: position -1 gives 0000, position 0 gives
        // 5000.
        for (int p = weight + 1; out.size() - start < scale; ++p)
            append_padded(out, digit_value(p), 4);
        // Whole groups of four overshoot the scale by up to three digits, so the tail is cut off:
        // 00005000 becomes 00005 at scale 5.
        out.resize(start + scale);
    }
    return {};
}

// The one-byte "char" as the server prints it: nothing for the zero byte, a byte past ASCII as a
// backslash and three octal digits, which its input reads back.
constexpr std::size_t kCharRoom = 4;
char* put_char(char* at, std::string_view bytes) {
    if (bytes.empty() || bytes[0] == '\0') return at;
    const auto b = static_cast<unsigned char>(bytes[0]);
    // An ASCII byte stands for itself. Above that, three octal digits cover the byte: 0xE9 gives
    // 3, 5 and 1, so \351, which fills the four characters of kCharRoom.
    if (b < 0x80) {
        *at++ = static_cast<char>(b);
        return at;
    }
    *at++ = '\\';
    *at++ = static_cast<char>('0' + (b >> 6));
    *at++ = static_cast<char>('0' + ((b >> 3) & 7));
    *at++ = static_cast<char>('0' + (b & 7));
    return at;
}

// A time with its zone; false for a value too short or an offset the server never writes.
bool append_timetz(TextOut& out, std::string_view bytes) {
    // Eight bytes of microseconds and four of zone. Both checks come before the first append, so a
    // false return leaves the output as it was.
    if (bytes.size() < 12) return false;
    const auto zone = network_number<std::int32_t>(bytes.data() + 8);
    if (zone < -kMaxZoneSeconds || zone > kMaxZoneSeconds) return false;
    char text[kTimeRoom];
    out.append(text, put_time(text, network_number<std::int64_t>(&bytes[0])));
    // The wire counts seconds west of UTC while the text shows the offset to the east, hence the
    // sign change: -7200 on the wire prints as two hours ahead.
    append_utc_offset(out, -zone);
    return true;
}

// append_timetz says just that it failed; the length test is repeated here to tell a short value
// from a zone out of range.
DecodeError timetz_error(std::string_view bytes) {
    return bytes.size() < 12 ? short_value() : decode_error("timetz");
}

Decoded<std::string> numeric_text(std::string_view bytes) {
    TextOut out;
    if (auto written = append_numeric(out, bytes); !written)
        return std::unexpected(written.error());
    return fmt::to_string(out);
}

// Four header bytes come before the address: family, prefix bits, the cidr flag and the address
// length. Family and length must agree, or the value is refused.
Decoded<std::string> inet_text(std::string_view bytes) {
    ValueReader reader(bytes);
    VELMO_TRY(family, reader.u8());
    VELMO_TRY(bits, reader.u8());
    VELMO_TRY(is_cidr, reader.u8());
    VELMO_TRY(length, reader.u8());
    VELMO_TRY(address, reader.take(length));
    std::string out;
    unsigned full = 0;
    // 2 is the wire's number for IPv4 and 3 the one for IPv6, whatever the platform's own socket
    // constants are.
    if (family == 2 && length == 4) {
        full = 32;
        out = fmt::format("{}.{}.{}.{}", static_cast<std::uint8_t>(address[0]),
                          static_cast<std::uint8_t>(address[1]),
                          static_cast<std::uint8_t>(address[2]),
                          static_cast<std::uint8_t>(address[3]));
    } else if (family == 3 && length == 16) {
        full = 128;
        std::array<unsigned, 8> groups{};
        for (std::size_t i = 0; i < 8; ++i)
            groups[i] = (static_cast<std::uint8_t>(address[2 * i]) << 8) |
                        static_cast<std::uint8_t>(address[2 * i + 1]);
        // RFC 5952: the longest run of two or more zero groups (the first of equals) becomes "::".
        int best = -1, best_length = 0;
        for (int i = 0; i < 8;) {
            if (groups[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && groups[j] == 0) ++j;
            // The strict comparison keeps the first of two equal runs: 2001:db8:0:0:1:0:0:1 prints
            // as 2001:db8::1:0:0:1. A single zero group is not shortened.
            if (j - i > best_length && j - i >= 2) {
                best = i;
                best_length = j - i;
            }
            i = j;
        }
        // An IPv4 address mapped into IPv6 has five zero groups and then ffff; its last two groups
        // print in dotted form, as in ::ffff:192.0.2.1.
        const bool mapped = best == 0 && best_length == 5 && groups[5] == 0xffff;
        for (int i = 0; i < 8; ++i) {
            if (i == best) {
                out += "::";
                // One less than the run, because the loop's own step adds the last one.
                i += best_length - 1;
                continue;
            }
            // No separator at the start, nor right after "::", which already ends in a colon.
            if (!out.empty() && out.back() != ':') out += ":";
            if (mapped && i == 6) {
                out += fmt::format("{}.{}.{}.{}", groups[6] >> 8, groups[6] & 0xff, groups[7] >> 8,
                                   groups[7] & 0xff);
                break;
            }
            out += fmt::format("{:x}", groups[i]);
        }
    } else {
        return std::unexpected(decode_error("inet"));
    }
    if (is_cidr != 0 || bits != full) out += fmt::format("/{}", bits);
    return out;
}

bool needs_array_quotes(std::string_view text) {
    if (text.empty()) return true;
    // Unquoted, this word in any letter case would be read back as a NULL element. Quoting an
    // empty text likewise keeps the element visible.
    if (lib::ascii_iequal(text, "null")) return true;
    return text.find_first_of("\",\\{} \t\n\v\f\r") != std::string_view::npos;
}

std::string array_element(std::string_view text) {
    if (!needs_array_quotes(text)) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // Array syntax escapes with a backslash, unlike quote_field, which doubles the character.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

enum class FieldContext : std::uint8_t { Record, Range };

// Quotes a record field or range bound where its text would otherwise be taken for syntax. Square
// brackets matter just for ranges, where they mark bounds. Empty text is quoted as well, because
// nothing at all means NULL in a record and no bound in a range.
std::string quote_field(std::string_view text, FieldContext context) {
    const char* special =
        context == FieldContext::Record ? "\"\\(),\t\n\v\f\r " : "\"\\(),[]\t\n\v\f\r ";
    if (!text.empty() && text.find_first_of(special) == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash is written twice: a"b becomes "a""b".
        if (c == '"' || c == '\\') out += c;
        out += c;
    }
    return out + "\"";
}

// Elements are decoded with the element type from the type map; the flags and the element oid in
// the header are read past just to reach the dimensions.
Decoded<std::string> array_text(const TypeMap& types, Oid element, std::string_view bytes) {
    ValueReader reader(bytes);
    VELMO_TRY(dimensions, reader.i32());
    VELMO_TRY(flags, reader.i32());
    VELMO_TRY(element_oid, reader.u32());
    (void)flags;
    (void)element_oid;
    if (dimensions <= 0) return std::string("{}");
    // The server's own limit is six dimensions, none empty (an empty array has none), and every
    // element takes at least its four length bytes: a header past that cannot be a real array,
    // and walking it would take time and memory without bound.
    constexpr std::int32_t kMaxDimensions = 6;
    if (dimensions > kMaxDimensions) return std::unexpected(decode_error("array"));
    std::vector<std::int64_t> lengths;
    std::vector<std::int32_t> lower;
    bool decorate = false;
    std::int64_t elements = 1;
    for (int d = 0; d < dimensions; ++d) {
        VELMO_TRY(length, reader.i32());
        VELMO_TRY(bound, reader.i32());
        if (length <= 0) return std::unexpected(decode_error("array"));
        elements *= length;
        // Tested after each factor, so the product stays small before the next multiplication and
        // cannot overflow 64 bits. A 40-byte value may claim at most 10 elements.
        if (elements > static_cast<std::int64_t>(bytes.size() / 4))
            return std::unexpected(decode_error("array"));
        lengths.push_back(length);
        lower.push_back(bound);
        decorate = decorate || bound != 1;
    }
    std::string out;
    // Written as soon as one lower bound is not 1, and then for all dimensions. Three elements
    // from lower bound 0 give [0:2]= before the braces.
    if (decorate) {
        for (int d = 0; d < dimensions; ++d)
            out += fmt::format("[{}:{}]", lower[d], lower[d] + lengths[d] - 1);
        out += "=";
    }
    // Row-major: nest by dimension, reading elements at the innermost level.
    std::function<Decoded<std::string>(int)> level = [&](int d) -> Decoded<std::string> {
        std::string text = "{";
        for (std::int64_t i = 0; i < lengths[d]; ++i) {
            if (i > 0) text += ",";
            if (d + 1 < dimensions) {
                VELMO_TRY(inner, level(d + 1));
                text += inner;
                continue;
            }
            VELMO_TRY(length, reader.i32());
            // A negative length marks NULL and has no bytes after it. The word goes in unquoted,
            // which sets it apart from a text element that happens to spell null.
            if (length < 0) {
                text += "NULL";
                continue;
            }
            VELMO_TRY(raw, reader.take(static_cast<std::size_t>(length)));
            VELMO_TRY(element_text, value_text(types, element, raw));
            text += array_element(element_text);
        }
        return text + "}";
    };
    VELMO_TRY(body, level(0));
    return out + body;
}

Decoded<std::string> range_text(const TypeMap& types, Oid element, std::string_view bytes) {
    ValueReader reader(bytes);
    VELMO_TRY(flags, reader.u8());
    // An empty range has no bounds at all, so the rest of the flags do not matter.
    if (flags & 0x01) return std::string("empty");
    auto bound = [&](bool infinite) -> Decoded<std::string> {
        // An infinite bound is not on the wire, so reading a length for it would eat into the
        // other bound. Its text is left unquoted and empty.
        if (infinite) return std::string();
        VELMO_TRY(length, reader.i32());
        VELMO_TRY(raw, reader.take(static_cast<std::size_t>(std::max<std::int32_t>(length, 0))));
        VELMO_TRY(text, value_text(types, element, raw));
        return quote_field(text, FieldContext::Range);
    };
    // The lower bound is read first because both share the reader. Flags 0x02 with bounds 1 and 5
    // give [1,5): 0x02 and 0x04 include the lower and upper bound, 0x08 and 0x10 make them
    // infinite.
    VELMO_TRY(low, bound((flags & 0x08) != 0));
    VELMO_TRY(high, bound((flags & 0x10) != 0));
    return fmt::format("{}{},{}{}", (flags & 0x02) ? "[" : "(", low, high,
                       (flags & 0x04) ? "]" : ")");
}

// A counted list of ranges, each after its own length. The count is not tested beforehand: each
// range needs at least four bytes, so one that is too large ends in the short-value error.
Decoded<std::string> multirange_text(const TypeMap& types, Oid element, std::string_view bytes) {
    ValueReader reader(bytes);
    VELMO_TRY(count, reader.i32());
    std::string out = "{";
    for (std::int32_t i = 0; i < count; ++i) {
        VELMO_TRY(length, reader.i32());
        VELMO_TRY(raw, reader.take(static_cast<std::size_t>(std::max<std::int32_t>(length, 0))));
        VELMO_TRY(text, range_text(types, element, raw));
        if (i > 0) out += ",";
        out += text;
    }
    return out + "}";
}

// Field types come from the type map by position, not from the oid sent with each field. The comma
// is written before the NULL test, so 1, NULL and an empty text give (1,,"").
Decoded<std::string> record_text(const TypeMap& types, const std::vector<Oid>& fields,
                                 std::string_view bytes) {
    ValueReader reader(bytes);
    VELMO_TRY(count, reader.i32());
    std::string out = "(";
    for (std::int32_t i = 0; i < count; ++i) {
        VELMO_TRY(field_oid, reader.u32());
        (void)field_oid;
        VELMO_TRY(length, reader.i32());
        if (i > 0) out += ",";
        if (length < 0) continue;
        // Tested after the NULL case, so a NULL field past the known ones still passes; one with a
        // value has no type to be decoded with and fails.
        if (static_cast<std::size_t>(i) >= fields.size())
            return std::unexpected(decode_error("record"));
        VELMO_TRY(raw, reader.take(static_cast<std::size_t>(length)));
        VELMO_TRY(text, value_text(types, fields[static_cast<std::size_t>(i)], raw));
        out += quote_field(text, FieldContext::Record);
    }
    return out + ")";
}

// The last resort for a type with no decoder. Extension types are recognised by name, since their
// oids differ between databases. Other bytes count as text if they look like it: a control
// character hints at a binary form, and the error then names the type, or its oid if the map lacks
// it.
Decoded<std::string> other_text(const PgType* type, Oid oid, std::string_view bytes) {
    if (type != nullptr)
        if (auto text = extension_text(type->name, bytes)) return std::move(*text);
    if (!lib::is_valid_utf8(bytes))
        return std::unexpected(DecodeError{"invalid utf-8 sequence in value"});
    if (lib::has_control_character(bytes))
        return std::unexpected(decode_error(type != nullptr ? type->name : std::to_string(oid)));
    return std::string(bytes);
}

}  // namespace

// Two hexadecimal digits per byte after the \x prefix: the bytes 01 AB give \x01ab. decode_to also
// uses this to show values it cannot read.
std::string bytea_text(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\\x";
    out.reserve(2 + bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

// The memo lives for this one call, so nothing is remembered from one date to the next; callers
// with many dates go through decode_into and bring their own.
std::string date_text(std::int32_t days) {
    char text[kDateRoom];
    DayMemo memo;
    return std::string(text, put_date(text, days, memo));
}

std::string time_text(std::int64_t micros) {
    char text[kTimeRoom];
    return std::string(text, put_time(text, micros));
}

std::string timestamp_text(std::int64_t micros, bool with_zone) {
    char text[kTimestampRoom];
    DayMemo memo;
    return std::string(text, put_timestamp(text, micros, with_zone, memo));
}

std::string utc_offset_text(std::int32_t seconds_east) {
    TextOut out;
    append_utc_offset(out, seconds_east);
    return fmt::to_string(out);
}

std::string interval_text(std::int32_t months, std::int32_t days, std::int64_t micros) {
    TextOut out;
    append_interval(out, months, days, micros);
    return fmt::to_string(out);
}

// The type map decides first, so containers, domains and enums are resolved before the switch on
// built-in oids. Simple types, pseudo types and oids the map does not know fall through to that
// switch. Callers must be ready for an error, also from deep inside a nested value.
Decoded<std::string> value_text(const TypeMap& types, Oid oid, std::string_view bytes) {
    const PgType* type = types.find(oid);
    if (type != nullptr) {
        switch (type->kind) {
            case TypeKind::Array:
                return array_text(types, type->element, bytes);
            case TypeKind::Range:
                return range_text(types, type->element, bytes);
            case TypeKind::Multirange:
                return multirange_text(types, type->element, bytes);
            case TypeKind::Composite:
                return record_text(types, type->fields, bytes);
            case TypeKind::Domain:
                // The base type may be a domain again; each step calls this function anew.
                return value_text(types, type->element, bytes);
            case TypeKind::Enum:
                return utf8_text(bytes);
            case TypeKind::Simple:
            case TypeKind::Pseudo:
                break;
        }
    }
    ValueReader reader(bytes);
    switch (oid) {
        case kBool: {
            VELMO_TRY(b, reader.u8());
            // The short form the server prints, which nested values need. A cell of its own shows
            // true or false instead, through decode_to.
            return std::string(b != 0 ? "t" : "f");
        }
        case kBytea:
            return bytea_text(bytes);
        case kChar: {
            char text[kCharRoom];
            return std::string(text, put_char(text, bytes));
        }
        case kName:
        case kText:
        case kJson:
        case kXml:
        case kUnknown:
        case kBpchar:
        case kVarchar:
            return utf8_text(bytes);
        case kJsonb: {
            // Binary jsonb starts with a format version byte, and 1 is the one understood here.
            // The JSON text follows it.
            if (bytes.empty() || bytes[0] != 1) return std::unexpected(decode_error("jsonb"));
            return utf8_text(bytes.substr(1));
        }
        case kInt2: {
            VELMO_TRY(v, reader.i16());
            return std::to_string(v);
        }
        case kInt4: {
            VELMO_TRY(v, reader.i32());
            return std::to_string(v);
        }
        case kInt8: {
            VELMO_TRY(v, reader.i64());
            return std::to_string(v);
        }
        case kOid:
        case kXid:
        case kCid: {
            VELMO_TRY(v, reader.u32());
            return std::to_string(v);
        }
        case kFloat4: {
            VELMO_TRY(v, reader.u32());
            // Read as a plain integer for the byte order, then reinterpreted bit for bit, which
            // changes no bits even for NaN.
            return float4_text(std::bit_cast<float>(v));
        }
        case kFloat8: {
            VELMO_TRY(v, reader.i64());
            return float8_text(std::bit_cast<double>(v));
        }
        case kMoney: {
            VELMO_TRY(v, reader.i64());
            TextOut out;
            append_money(out, v);
            return fmt::to_string(out);
        }
        case kNumeric:
            return numeric_text(bytes);
        case kPoint: {
            VELMO_TRY(x, reader.i64());
            VELMO_TRY(y, reader.i64());
            return fmt::format("({},{})", float8_text(std::bit_cast<double>(x)),
                               float8_text(std::bit_cast<double>(y)));
        }
        case kInet:
        case kCidr:
            return inet_text(bytes);
        case kUuid: {
            VELMO_TRY(raw, reader.take(kUuidBytes));
            char text[kUuidRoom];
            return std::string(text, put_uuid(text, raw));
        }
        case kBit:
        case kVarbit: {
            VELMO_TRY(count, reader.i32());
            const std::int64_t bits = std::max<std::int32_t>(count, 0);
            // Bits are packed eight to a byte, rounded up: 10 bits take 2 bytes. The count is held
            // in 64 bits, so adding 7 cannot overflow.
            VELMO_TRY(raw, reader.take(static_cast<std::size_t>((bits + 7) / 8)));
            std::string out;
            out.reserve(static_cast<std::size_t>(bits));
            // The highest bit of each byte comes first: bit 9 is byte 1 shifted right by 6.
            for (std::int64_t i = 0; i < bits; ++i)
                out += (static_cast<std::uint8_t>(raw[i / 8]) >> (7 - i % 8)) & 1 ? '1' : '0';
            return out;
        }
        case kDate: {
            VELMO_TRY(days, reader.i32());
            return date_text(days);
        }
        case kTime: {
            VELMO_TRY(micros, reader.i64());
            return time_text(micros);
        }
        case kTimestamp:
        case kTimestamptz: {
            VELMO_TRY(micros, reader.i64());
            return timestamp_text(micros, oid == kTimestamptz);
        }
        case kTimetz: {
            TextOut out;
            if (!append_timetz(out, bytes)) return std::unexpected(timetz_error(bytes));
            return fmt::to_string(out);
        }
        case kInterval: {
            // The wire order is microseconds, days, months, the reverse of interval_text's
            // parameters.
            VELMO_TRY(micros, reader.i64());
            VELMO_TRY(days, reader.i32());
            VELMO_TRY(months, reader.i32());
            return interval_text(months, days, micros);
        }
        default:
            // Further built-in types are tried by oid before the guess in other_text.
            if (auto text = builtin_text(oid, bytes)) return std::move(*text);
            return other_text(type, oid, bytes);
    }
}

namespace {

// Decodes one non-null value into `sink`: numbers as cells, payloads as (kind, bytes) that the
// sink stores where it keeps them. Built-in types come first: they are never domains, so the
// common columns cost no type lookup.
template <typename Sink>
Decoded<void> decode_to(const TypeMap& types, Oid oid, std::string_view bytes, Sink& sink,
                        DayMemo& memo) {
    using driver::CellKind;
    using driver::CellValue;
    // Each successful path makes exactly one call to the sink, and an error returns before that
    // call, so a failed decode leaves the target cell alone.
    ValueReader reader(bytes);
    switch (oid) {
        case kBool: {
            VELMO_TRY(b, reader.u8());
            return sink.payload(CellKind::Text, b != 0 ? "true" : "false");
        }
        case kInt2: {
            VELMO_TRY(v, reader.i16());
            return sink.cell(CellValue::from_int(v));
        }
        case kInt4: {
            VELMO_TRY(v, reader.i32());
            return sink.cell(CellValue::from_int(v));
        }
        case kInt8: {
            VELMO_TRY(v, reader.i64());
            return sink.cell(CellValue::from_int(v));
        }
        case kOid: {
            VELMO_TRY(v, reader.u32());
            // Widened from unsigned, so an oid above 2147483647 stays positive.
            return sink.cell(CellValue::from_int(static_cast<std::int64_t>(v)));
        }
        case kXid:
        case kCid: {
            // No number converts to these types; their text does.
            VELMO_TRY(v, reader.u32());
            // Ample for a 32-bit number, which has at most ten digits, so the result of to_chars
            // needs no check.
            char digits[16];
            const auto written = std::to_chars(digits, digits + sizeof digits, v);
            return sink.payload(CellKind::Text,
                                {digits, static_cast<std::size_t>(written.ptr - digits)});
        }
        case kFloat4: {
            VELMO_TRY(v, reader.u32());
            // Through the float's shortest text, so 0.1f reads as 0.1.
            const std::string text =
                shortest_text(std::bit_cast<float>(v), std::chars_format::general);
            double parsed = 0;
            const float f = std::bit_cast<float>(v);
            // NaN and the infinities are converted directly and skip the parse below. For other
            // values a plain cast would carry the float's rounding along, with 0.1f turning into
            // 0.10000000149011612.
            if (std::isnan(f) || std::isinf(f))
                return sink.cell(CellValue::from_float(static_cast<double>(f)));
            std::from_chars(text.data(), text.data() + text.size(), parsed);
            return sink.cell(CellValue::from_float(parsed));
        }
        case kFloat8: {
            VELMO_TRY(v, reader.i64());
            return sink.cell(CellValue::from_float(std::bit_cast<double>(v)));
        }
        case kBytea:
            return sink.payload(CellKind::Bytes, bytes);
        case kDate: {
            VELMO_TRY(days, reader.i32());
            char text[kDateRoom];
            // The payload views a buffer on this stack frame, here and in the cases below, so the
            // sink has to take the bytes before it returns.
            return sink.payload(CellKind::DateTime, as_view(text, put_date(text, days, memo)));
        }
        case kTime: {
            VELMO_TRY(micros, reader.i64());
            char text[kTimeRoom];
            return sink.payload(CellKind::DateTime, as_view(text, put_time(text, micros)));
        }
        case kTimestamp:
        case kTimestamptz: {
            VELMO_TRY(micros, reader.i64());
            char text[kTimestampRoom];
            return sink.payload(
                CellKind::DateTime,
                as_view(text, put_timestamp(text, micros, oid == kTimestamptz, memo)));
        }
        case kTimetz: {
            TextOut out;
            if (!append_timetz(out, bytes)) return std::unexpected(timetz_error(bytes));
            return sink.payload(CellKind::DateTime, {out.data(), out.size()});
        }
        case kChar: {
            char text[kCharRoom];
            return sink.payload(CellKind::Text, as_view(text, put_char(text, bytes)));
        }
        // The texts below are written on the stack; a value too short to read shows its bytes.
        case kInterval: {
            if (bytes.size() < 16) return sink.payload(CellKind::Text, bytea_text(bytes));
            TextOut out;
            // The length was tested above, so the fields are read at fixed offsets: microseconds
            // at 0, days at 8, months at 12.
            append_interval(out, network_number<std::int32_t>(bytes.data() + 12),
                            network_number<std::int32_t>(bytes.data() + 8),
                            network_number<std::int64_t>(&bytes[0]));
            return sink.payload(CellKind::Text, {out.data(), out.size()});
        }
        case kMoney: {
            if (bytes.size() < 8) return sink.payload(CellKind::Text, bytea_text(bytes));
            TextOut out;
            append_money(out, network_number<std::int64_t>(&bytes[0]));
            return sink.payload(CellKind::Text, {out.data(), out.size()});
        }
        case kUuid: {
            if (bytes.size() < kUuidBytes) return sink.payload(CellKind::Text, bytea_text(bytes));
            char text[kUuidRoom];
            return sink.payload(CellKind::Text, as_view(text, put_uuid(text, bytes)));
        }
        case kJsonb: {
            // The version byte is cut off under a length test, as substr(1) on an empty value
            // would throw. An unknown version or broken UTF-8 shows the whole value as
            // hexadecimal, version byte included.
            const std::string_view document = bytes.empty() ? bytes : bytes.substr(1);
            if (!bytes.empty() && bytes[0] == 1 && lib::is_valid_utf8(document))
                return sink.payload(CellKind::Text, document);
            return sink.payload(CellKind::Text, bytea_text(bytes));
        }
        case kNumeric: {
            TextOut out;
            // A failed append has written nothing, so the hexadecimal text takes its place without
            // anything to clear.
            if (append_numeric(out, bytes))
                return sink.payload(CellKind::Text, {out.data(), out.size()});
            return sink.payload(CellKind::Text, bytea_text(bytes));
        }
        case kText:
        case kVarchar:
        case kBpchar:
        case kName:
        case kJson:
        case kXml:
        case kUnknown:
            // The common text columns go into the cell without an intermediate string.
            if (lib::is_valid_utf8(bytes)) return sink.payload(CellKind::Text, bytes);
            return sink.payload(CellKind::Text, bytea_text(bytes));
        default: {
            const PgType* type = types.find(oid);
            // Restarts with the base type and the same sink and memo, so a domain over integer
            // still gives a number cell. The comparison stops a type that names itself from
            // recursing for ever.
            if (type != nullptr && type->kind == TypeKind::Domain && type->element != oid)
                return decode_to(types, type->element, bytes, sink, memo);
            if (type != nullptr && type->kind == TypeKind::Enum && lib::is_valid_utf8(bytes))
                return sink.payload(CellKind::Text, bytes);
            // Arrays, ranges, records and the remaining types become text here. An error is turned
            // into hexadecimal, so one unreadable value of such a type does not fail the row.
            auto text = value_text(types, oid, bytes);
            return sink.payload(CellKind::Text, text ? *text : bytea_text(bytes));
        }
    }
}

// The sink for decode_value: builds a cell that stands alone, outside any result set. Kinds other
// than bytes and date-time are stored as text.
struct SingleCell {
    driver::CellValue value;
    Decoded<void> cell(driver::CellValue&& cell) {
        value = std::move(cell);
        return {};
    }
    Decoded<void> payload(driver::CellKind kind, std::string_view bytes) {
        switch (kind) {
            case driver::CellKind::Bytes:
                value = driver::CellValue::from_bytes(bytes);
                break;
            case driver::CellKind::DateTime:
                value = driver::CellValue::from_date_time(bytes);
                break;
            default:
                value = driver::CellValue::from_text(bytes);
                break;
        }
        return {};
    }
};

// Writes into a cell that already exists in a result set. Payload bytes go through the set itself,
// which also gets the row and column they belong to. The reference must outlive the sink.
struct StoredCell {
    driver::ResultSet& rows;
    std::size_t row;
    std::size_t column;
    Decoded<void> cell(driver::CellValue&& cell) {
        rows.row(row)[column] = std::move(cell);
        return {};
    }
    Decoded<void> payload(driver::CellKind kind, std::string_view bytes) {
        rows.set_payload(row, column, kind, bytes);
        return {};
    }
};

// Fills a cell of a run of rows: numbers are assigned directly, payload bytes are handed to the
// run together with the cell they are for.
struct RunCell {
    driver::ResultSet::RowRun& run;
    driver::CellValue& value;
    Decoded<void> cell(driver::CellValue&& cell) {
        value = std::move(cell);
        return {};
    }
    Decoded<void> payload(driver::CellKind kind, std::string_view bytes) {
        run.set_payload(value, kind, bytes);
        return {};
    }
};

// Passes values straight on to a row writer and keeps nothing. The writer is told no column, so
// the calls must come in column order.
struct WrittenCell {
    driver::RowWriter& writer;
    Decoded<void> cell(driver::CellValue&& cell) {
        writer.value(cell);
        return {};
    }
    Decoded<void> payload(driver::CellKind kind, std::string_view bytes) {
        writer.payload(kind, bytes);
        return {};
    }
};

}  // namespace

Decoded<driver::CellValue> decode_value(const TypeMap& types, Oid oid,
                                        std::optional<std::string_view> bytes) {
    // A missing value is SQL NULL and does not look at the type. The decode_into functions take
    // plain bytes, so their callers must deal with NULL before calling.
    if (!bytes) return driver::CellValue::null();
    SingleCell sink;
    DayMemo day;
    if (auto decoded = decode_to(types, oid, *bytes, sink, day); !decoded)
        return std::unexpected(decoded.error());
    return std::move(sink.value);
}

Decoded<void> decode_into(const TypeMap& types, Oid oid, std::string_view bytes,
                          driver::ResultSet& rows, std::size_t row, std::size_t column) {
    StoredCell sink{rows, row, column};
    DayMemo day;
    return decode_to(types, oid, bytes, sink, day);
}

// Takes the date memo from the caller, so it can carry over from one value to the next, where the
// other overloads start with a fresh one each time.
Decoded<void> decode_into(const TypeMap& types, Oid oid, std::string_view bytes,
                          driver::ResultSet::RowRun& run, driver::CellValue& cell, DayMemo& day) {
    RunCell sink{run, cell};
    return decode_to(types, oid, bytes, sink, day);
}

Decoded<void> decode_into(const TypeMap& types, Oid oid, std::string_view bytes,
                          driver::RowWriter& writer) {
    WrittenCell sink{writer};
    DayMemo day;
    return decode_to(types, oid, bytes, sink, day);
}

// True for the types that have a case of their own in decode_to, and for enums; false for those
// whose cells go through value_text. The list repeats decode_to's cases, so a type added to or
// removed from one belongs in the other as well.
bool cells_stay_plain(const TypeMap& types, Oid oid) {
    // A domain is read as its base type; a chain longer than this is not followed.
    constexpr int kDomainDepth = 16;
    for (int depth = 0; depth < kDomainDepth; ++depth) {
        switch (oid) {
            case kBool:
            case kInt2:
            case kInt4:
            case kInt8:
            case kOid:
            case kXid:
            case kCid:
            case kFloat4:
            case kFloat8:
            case kMoney:
            case kBytea:
            case kDate:
            case kTime:
            case kTimetz:
            case kTimestamp:
            case kTimestamptz:
            case kInterval:
            case kNumeric:
            case kUuid:
            case kText:
            case kVarchar:
            case kBpchar:
            case kName:
            case kJson:
            case kJsonb:
            case kXml:
            case kChar:
            case kUnknown:
                return true;
            default:
                break;
        }
        const PgType* type = types.find(oid);
        if (type != nullptr && type->kind == TypeKind::Enum) return true;
        // An unknown type, one that is neither enum nor domain, or a domain that names itself ends
        // the search. Otherwise the loop goes round again with the base type.
        if (type == nullptr || type->kind != TypeKind::Domain || type->element == oid) return false;
        oid = type->element;
    }
    return false;
}

// Gives a cell as the text of a query parameter, the way back from decode_value. No text stands
// for SQL NULL, which is different from an empty string.
std::optional<std::string> param_text(const driver::CellValue& cell) {
    using driver::CellKind;
    switch (cell.kind()) {
        case CellKind::Null:
            return std::nullopt;
        case CellKind::Int:
            return std::to_string(cell.as_int());
        case CellKind::UInt:
            return std::to_string(cell.as_uint());
        case CellKind::Float:
            return float8_text(cell.as_float());
        case CellKind::Bytes:
            // The \x form is what the server's bytea input accepts, so arbitrary bytes, zero bytes
            // included, pass through a text parameter.
            return bytea_text(cell.payload());
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            return std::string(cell.payload());
    }
    return std::nullopt;
}

}  // namespace velmo::db::postgres::value
