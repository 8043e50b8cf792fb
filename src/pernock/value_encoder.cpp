/*
 * Turns a typed value into the bytes it has on the wire, either as a parameter that describes
 * itself or as a value for a column whose type is already known. encode_value derives a type from
 * the value, writes that description and then hands value and type to encode_column_value, the
 * entry for known columns. From there column_value_body picks a helper by the column's type, not
 * by the value's kind, and the helper appends to the caller's buffer. A sql_variant goes back
 * through encode_column_value for its time types. Results carry errors, and a mismatch of kinds is
 * reworded on the way out to name both sides.
 */
#include "pernock/value_encoder.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "pernock/code_page.h"
#include "pernock/message_reader.h"

namespace velmo::pernock {

namespace {
using namespace type_byte;

// Appends the low n bytes of v, least significant first, so 0x1F40 with n = 2 gives 40 1F. Higher
// bytes are dropped without an error, which is why callers with a range to keep test it before
// they call. Signed values arrive converted to unsigned and keep their two's complement bytes. n
// must not exceed 8, since a shift by 64 or more is undefined.
void le(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Five zero bytes: a text parameter names no collation of its own, so the server reads it with
// the one the statement uses, not with a Latin one it may not have.
constexpr Collation parameter_collation{0, 0};

// The width is what a whole day of increments needs: 8,640,000 at scale 2 fits 3 bytes,
// 864,000,000 at scale 4 fits 4, and 864,000,000,000 at scale 7 fits 5.
std::size_t time_width(std::uint8_t scale) {
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// One chunk behind the marker of a total that is not stated.
void plp(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data) {
    le(out, 0xFFFFFFFFFFFFFFFEULL, 8);
    // Empty data must not write a chunk, because a chunk length of 0 is the end mark. An empty
    // value is thus 12 bytes, the marker and the end, and 10 bytes of data take 8 + 4 + 10 + 4 =
    // 26.
    if (!data.empty()) {
        le(out, data.size(), 4);
        out.insert(out.end(), data.begin(), data.end());
    }
    le(out, 0, 4);
}

// Intn and anything else unnamed here gets 8 bytes, the width that holds every std::int64_t.
std::size_t int_width(ColumnType t) {
    switch (t) {
        case ColumnType::Int1:
            return 1;
        case ColumnType::Int2:
            return 2;
        case ColumnType::Int4:
            return 4;
        default:
            return 8;
    }
}

// Counts the digits before the point, at least one, and adds the scale. 123.45 is magnitude 12345
// at scale 2: whole becomes 123, so the result is 3 + 2 = 5. 0.05 counts as 1 + 2 = 3, because the
// zero before the point is included.
std::uint8_t digits_of(const Numeric& n) {
    int digits = 1;
    unsigned __int128 whole = n.magnitude;
    for (int i = 0; i < n.scale; ++i) whole /= 10;
    while (whole >= 10) {
        whole /= 10;
        ++digits;
    }
    return static_cast<std::uint8_t>(digits + n.scale);
}

// 5, 9, 13 or 17 bytes on the wire, by the number of digits.
std::size_t numeric_wire_length(std::uint8_t precision) {
    // The length includes one sign byte, so the magnitude gets 4, 8, 12 or 16 bytes. Nine digits
    // fit 32 bits, 19 fit 64 and 28 fit 96.
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// A number brought to another scale, rounded half away from zero when it loses places; it must
// stay within the signed 128-bit range.
Result<Numeric> at_scale(const Numeric& n, std::uint8_t scale) {
    constexpr unsigned __int128 largest = (static_cast<unsigned __int128>(1) << 127) - 1;
    Numeric out = n;
    out.scale = scale;
    if (n.scale < scale) {
        for (int s = n.scale; s < scale; ++s) {
            // Tested before the multiplication, because unsigned arithmetic would wrap around
            // without a sign of it.
            if (out.magnitude > largest / 10) return protocol_error("numeric rescale overflow");
            out.magnitude *= 10;
        }
    } else if (n.scale > scale) {
        unsigned __int128 divisor = 1;
        for (int s = scale; s < n.scale; ++s) divisor *= 10;
        // The magnitude carries no sign, so adding half the divisor before the truncating division
        // rounds away from zero for negative numbers too. 12.345 brought to scale 2 has divisor 10
        // and half 5: (12345 + 5) / 10 = 1235, which is 12.35.
        const unsigned __int128 half = divisor / 2;
        if (out.magnitude > largest - half) return protocol_error("numeric rescale overflow");
        out.magnitude = (out.magnitude + half) / divisor;
    }
    // The old precision no longer holds after a change of scale: 1.5 has 2 digits, but as 1500 at
    // scale 3 it has 4.
    out.precision = digits_of(out);
    return out;
}

// Makes an error of the encoding variant. encode_column_value looks for that variant together with
// the text of kDoesNotFit, so a mismatch of kinds has to be reported through here with that
// constant.
std::unexpected<TdsError> refuse(const char* what) {
    return std::unexpected(TdsError::encoding(what));
}

// A value of another kind than its column's; named with both by encode_column_value.
constexpr const char* kDoesNotFit = "the value does not fit its column's type";

// Serves the message of encode_column_value. Precision, scale and collation appear just where they
// belong to the type or are present.
std::string type_info_debug(const TypeInfo& c) {
    std::string out = "TypeInfo { type: " + std::string(type_name(c.type)) +
                      ", length: " + std::to_string(c.length);
    if (c.type == Decimaln || c.type == Numericn)
        out +=
            ", precision: " + std::to_string(c.precision) + ", scale: " + std::to_string(c.scale);
    if (c.type == Timen || c.type == Datetime2 || c.type == DatetimeOffsetn)
        out += ", scale: " + std::to_string(c.scale);
    if (c.collation)
        out += ", collation: " + std::to_string(c.collation->info) + "/" +
               std::to_string(c.collation->sort_id);
    return out + " }";
}

// Tests for NULL first, so that text() is asked only of a value that is there.
std::string value_debug(const ColumnData& v) {
    return std::string(kind_name(v.type)) +
           (v.is_null() ? std::string("(None)") : "(Some(" + v.text() + "))");
}

// Increments of 10^-from seconds as increments of 10^-to seconds.
std::uint64_t rescale(std::uint64_t increments, std::uint8_t from, std::uint8_t to) {
    // A finer scale multiplies and a coarser one truncates, so 1234567 at scale 7 becomes 123 at
    // scale 3. Dropping digits instead of rounding keeps a time just before midnight from reaching
    // the next day.
    for (; from < to; ++from) increments *= 10;
    for (; from > to; --from) increments /= 10;
    return increments;
}

// Finds the scale inside whichever time kind the value holds. The 7 is for a value that holds none
// of them; encode_column_value then refuses it for a time column.
std::uint8_t time_scale(const ColumnData& v) {
    if (const auto* t = std::get_if<Time>(&v.value)) return t->scale;
    if (const auto* t = std::get_if<DateTime2>(&v.value)) return t->time.scale;
    if (const auto* t = std::get_if<DateTimeOffset>(&v.value)) return t->utc.time.scale;
    return 7;
}

// NULL is a length of 0 in the nullable forms; the fixed-length types have no NULL.
Result<void> null_bytes(std::vector<std::uint8_t>& out, bool with_length) {
    // Without a length byte there is no place to say that the value is absent, so NULL is an error
    // here and not a zero.
    if (!with_length) return refuse("a NULL value for a column of a fixed-length type");
    out.push_back(0);
    return {};
}

// An integer, bit or float value in `w` bytes, with a length byte for the nullable types.
Result<void> fixed_bytes(const ColumnData& v, std::uint8_t type, std::size_t w,
                         std::vector<std::uint8_t>& out, bool with_length) {
    if (v.is_null()) return null_bytes(out, with_length);
    const auto* i = std::get_if<std::int64_t>(&v.value);
    const auto* b = std::get_if<bool>(&v.value);
    const auto* d = std::get_if<double>(&v.value);
    // Written before the kind of the value is known to fit. If it does not, encode_column_value
    // cuts this byte off again.
    if (with_length) out.push_back(static_cast<std::uint8_t>(w));
    if (type == Float4 || type == Float8 || type == Floatn) {
        // An integer is accepted for a float column and converted to double, which is exact up to
        // 2^53 and may round beyond. A bool is not accepted.
        if (!i && !d) return refuse(kDoesNotFit);
        const double x = d ? *d : static_cast<double>(*i);
        if (w == 4) {
            // The narrowing to float comes before the bits are taken, since the low four bytes of
            // a double are not a float.
            const float f = static_cast<float>(x);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            le(out, bits, 4);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &x, 8);
            le(out, bits, 8);
        }
        return {};
    }
    if (!i && !b) return refuse(kDoesNotFit);
    // A bool becomes 1 or 0 in an integer column as well as in a bit column. A negative integer
    // keeps its two's complement: -2 with w = 2 is FE FF.
    le(out, i ? static_cast<std::uint64_t>(*i) : (*b ? 1 : 0), w);
    return {};
}

// The text of a text, ntext or varchar value in its column's encoding.
Result<std::vector<std::uint8_t>> column_text(const std::string& s, const TypeInfo& c) {
    // These types hold UTF-16 whatever their collation, so they are served before the collation is
    // looked at and do not need one.
    if (c.type == NVarchar || c.type == NChar || c.type == NText || c.type == Xml)
        return utf8_to_utf16le(s);
    // A char, varchar or text column names its code page; guessing one could write other bytes.
    if (!c.collation) return protocol_error("string column missing collation");
    // The string is taken to be UTF-8 already, so a column with a UTF-8 collation gets its bytes
    // unchanged and needs no code page.
    if (c.collation->utf8()) return std::vector<std::uint8_t>(s.begin(), s.end());
    auto page = code_page(*c.collation);
    if (!page) return std::unexpected(page.error());
    auto bytes = encode_code_page(*page, s);
    if (!bytes) return std::unexpected(TdsError::encoding("unrepresentable character"));
    return bytes;
}

// The bytes of a text or binary value as its column holds them.
Result<std::vector<std::uint8_t>> value_bytes(const ColumnData& v, const TypeInfo& c) {
    // Text goes through the column's encoding, except that an image column refuses it. A Binary
    // value is copied byte for byte, even into a character column, with no conversion.
    if (const auto* s = std::get_if<std::string>(&v.value); s && c.type != Image)
        return column_text(*s, c);
    if (const auto* b = std::get_if<Binary>(&v.value)) return b->bytes;
    return refuse(kDoesNotFit);
}

Result<void> text_bytes(const ColumnData& v, const TypeInfo& c, std::vector<std::uint8_t>& out) {
    // A declared length of 0xFFFF stands for the (max) form, which has a different layout: an
    // 8-byte head and chunks instead of a 2-byte length.
    const bool max = c.length == 0xFFFF;
    // NULL is all one bits in the length field, eight bytes or two, which keeps it apart from an
    // empty value: that one has length 0, or the marker followed at once by the end.
    if (v.is_null()) {
        if (max)
            le(out, ~0ULL, 8);
        else
            le(out, 0xFFFF, 2);
        return {};
    }
    auto value = value_bytes(v, c);
    if (!value) return std::unexpected(value.error());
    const std::vector<std::uint8_t>& bytes = *value;
    if (max) {
        plp(out, bytes);
    } else {
        // The limit counts encoded bytes, not characters. With a length of 20, an nvarchar column
        // holds ten UTF-16 units, and eleven ASCII letters (22 bytes) are refused. The test
        // precedes the length field, so a value that is too long is neither cut nor partly
        // written.
        if (bytes.size() > c.length) {
            const bool binary = c.type == BigVarBin || c.type == BigBinary;
            return std::unexpected(TdsError::bulk_input(
                std::string(binary ? "Binary length " : "Encoded string length ") +
                std::to_string(bytes.size()) + " exceed column limit " + std::to_string(c.length)));
        }
        le(out, bytes.size(), 2);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return {};
}

// The shortest decimal text that reads back as the same double, never with an exponent.
std::string plain_double(double d) {
    // Fixed notation of a double needs at most about 330 characters: 309 digits for the largest
    // values, and a long run of zeros after the point for the smallest.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return ec == std::errc{} ? std::string(buf, end) : std::to_string(d);
}

std::unexpected<TdsError> money_refused(const std::string& amount, const std::string& why) {
    return std::unexpected(TdsError::bulk_input("money: value " + amount + " " + why));
}

// A number as ten-thousandths: a smaller scale is multiplied up, a larger one rounded half away
// from zero.
Result<__int128> numeric_units(const Numeric& n) {
    constexpr auto largest =
        static_cast<unsigned __int128>(~static_cast<unsigned __int128>(0) >> 1);
    // Works on the magnitude alone and puts the sign back at the end, so rounding is the same on
    // both sides of zero.
    unsigned __int128 m = n.magnitude;
    for (int s = n.scale; s < 4; ++s) {
        if (m > largest / 10) return money_refused(n.text(), "overflows while rescaling to money");
        m *= 10;
    }
    if (n.scale > 4) {
        unsigned __int128 divisor = 1;
        for (int s = 4; s < n.scale; ++s) divisor *= 10;
        const unsigned __int128 rest = m % divisor;
        m /= divisor;
        // The same test as 2 * rest >= divisor, without a doubling that could overflow. 1.23456 is
        // 123456 at scale 5: the divisor is 10, m is 12345 and rest is 6, and 6 >= 4 raises m to
        // 12346, or 1.2346.
        if (rest >= divisor - rest) ++m;
    }
    // Needed even when no multiplication took place, since a magnitude at scale 4 or more comes
    // here untested and the cast below must stay positive.
    if (m > largest) return money_refused(n.text(), "overflows while rescaling to money");
    const auto units = static_cast<__int128>(m);
    return n.negative ? -units : units;
}

// money and smallmoney hold ten-thousandths; money goes high half first.
Result<void> money_bytes(const ColumnData& v, std::size_t w, std::vector<std::uint8_t>& out,
                         bool with_length) {
    if (v.is_null()) return null_bytes(out, with_length);
    // Each accepted kind is first brought to ten-thousandths in 128 bits, so that one range test
    // per width serves them all. amount keeps the value's text for the error message.
    __int128 units = 0;
    std::string amount;
    if (const auto* m = std::get_if<Money>(&v.value)) {
        units = m->ten_thousandths;
        amount = m->text();
    } else if (const auto* d = std::get_if<double>(&v.value)) {
        // Must come before the conversion to an integer, which is undefined for NaN and infinity.
        if (!std::isfinite(*d))
            return money_refused(std::isnan(*d) ? "NaN"
                                 : *d > 0       ? "inf"
                                                : "-inf",
                                 "is not finite (NaN/Inf cannot be encoded)");
        amount = plain_double(*d);
        // Halves away from zero; a count past 64 bits is refused below either way.
        const double scaled = std::round(*d * 10000.0);
        // Converting a double outside the 128-bit range is undefined, so huge amounts are replaced
        // by 2^100 or its negative. Both lie far outside 64 bits, and the range tests below refuse
        // them like any other amount that is too large.
        units = scaled >= 1e30    ? static_cast<__int128>(1) << 100
                : scaled <= -1e30 ? -(static_cast<__int128>(1) << 100)
                                  : static_cast<__int128>(scaled);
    } else if (const auto* n = std::get_if<Numeric>(&v.value)) {
        auto u = numeric_units(*n);
        if (!u) return std::unexpected(u.error());
        units = *u;
        amount = n->text();
    } else {
        return refuse(kDoesNotFit);
    }
    if (w == 4) {
        // The range is not symmetric: -214748.3648 is -2147483648 units and passes, while
        // 214748.3648 is one unit too many.
        if (units < INT32_MIN || units > INT32_MAX)
            return money_refused(amount,
                                 "is out of range for smallmoney (-214_748.3648 ..= 214_748.3647)");
        if (with_length) out.push_back(4);
        le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(units)), 4);
    } else {
        if (units < INT64_MIN || units > INT64_MAX)
            return money_refused(amount,
                                 "is out of range for money (-922_337_203_685_477.5808 ..= "
                                 "922_337_203_685_477.5807)");
        if (with_length) out.push_back(8);
        const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(units));
        // Each half is little-endian in itself, so 1.0000, which is 10000 or 0x2710 units, goes
        // out as 00 00 00 00 10 27 00 00.
        le(out, bits >> 32, 4);
        le(out, bits & 0xFFFFFFFF, 4);
    }
    return {};
}

std::unexpected<TdsError> invalid_time_scale(std::uint8_t scale) {
    return protocol_error("timen: invalid scale " + std::to_string(scale));
}

// A date travels as a 3-byte day count since 0001-01-01; one it cannot hold is refused before
// anything is written, instead of being cut to its low bytes.
Result<void> day_count_fits(std::int32_t days) {
    // A negative count would be a day before 0001-01-01. The upper bound, 16,777,215, is the
    // largest number three bytes hold.
    if (days < 0 || days > 0xFFFFFF)
        return protocol_error("date day count " + std::to_string(days) +
                              " is out of the 3-byte range");
    return {};
}

// days since 0001-01-01 of 1900-01-01, where datetime counts from.
constexpr std::int32_t days_to_1900 = 693595;

// datetime (days since 1900 and 1/300 s) or smalldatetime (days and minutes, to the nearest
// minute).
Result<void> legacy_datetime_bytes(const ColumnData& v, std::size_t w,
                                   std::vector<std::uint8_t>& out, bool with_length) {
    if (v.is_null()) return null_bytes(out, with_length);
    LegacyDateTime t;
    if (const auto* l = std::get_if<LegacyDateTime>(&v.value)) {
        // A value already in this form keeps its days and ticks unchanged; a DateTime2 is
        // converted below.
        t = *l;
    } else if (const auto* d = std::get_if<DateTime2>(&v.value)) {
        if (d->date.days < days_to_1900)
            return std::unexpected(TdsError::conversion(
                "invalid datetime, expecting a date not earlier than 1900-01-01 but got " +
                std::to_string(d->date.days) + " days after year 1"));
        // The loop below brings the count up to nanoseconds and can only raise the scale. A scale
        // above 9 would pass through it untouched and be read as nanoseconds.
        if (d->time.scale > 9)
            return protocol_error("invalid datetime2 scale " + std::to_string(d->time.scale) +
                                  ", expected 0..=9");
        // Fragments of 1/300 s, truncated: a time never moves to the next day.
        unsigned __int128 fragments = d->time.increments;
        // 128 bits hold any 64-bit count times 10^9 and 300. Half a second at scale 7 is 5,000,000
        // increments, then 500,000,000 nanoseconds, then 150 fragments.
        for (int i = d->time.scale; i < 9; ++i) fragments *= 10;
        fragments = fragments * 300 / 1000000000;
        t.days = d->date.days - days_to_1900;
        t.ticks = static_cast<std::uint32_t>(fragments);
    } else {
        return refuse(kDoesNotFit);
    }
    if (with_length) out.push_back(static_cast<std::uint8_t>(w));
    if (w == 4) {
        // A minute has 60 * 300 = 18000 ticks, and adding half of that rounds to the nearest one.
        // 12:30:30 is 13,509,000 ticks; with 9000 added, the division gives 751, or 12:31.
        std::uint32_t minutes = (t.ticks + 9000) / 18000;
        std::int32_t days = t.days;
        // From 23:59:30 on the rounding gives 1440, which is midnight of the next day and not a
        // minute of this one.
        if (minutes >= 1440) {
            minutes -= 1440;
            ++days;
        }
        // Tested after the carry, because rounding up on the last day the two bytes can hold would
        // take the count past 0xFFFF.
        if (days < 0 || days > 0xFFFF)
            return refuse("the value is out of the range of smalldatetime");
        le(out, static_cast<std::uint32_t>(days), 2);
        le(out, minutes, 2);
    } else {
        // The day count is signed here: the day before 1900-01-01 is -1 and goes out as FF FF FF
        // FF.
        le(out, static_cast<std::uint32_t>(t.days), 4);
        le(out, t.ticks, 4);
    }
    return {};
}

// text, ntext and image: an empty text pointer and time stamp, then the whole value.
Result<void> legacy_lob_bytes(const ColumnData& v, const TypeInfo& c,
                              std::vector<std::uint8_t>& out) {
    if (v.is_null()) {
        // A text pointer of length 0 means NULL, and nothing follows it.
        out.push_back(0);
        return {};
    }
    auto value = value_bytes(v, c);
    if (!value) return std::unexpected(value.error());
    const std::vector<std::uint8_t>& bytes = *value;
    if (bytes.size() > 0x7FFFFFFF) return refuse("the value is longer than its column");
    // The pointer's length of 16, then 24 zero bytes for the pointer (16) and the time stamp (8),
    // then the data length. An empty value therefore takes 29 bytes, where NULL takes one.
    out.push_back(16);
    out.insert(out.end(), 24, 0);
    le(out, bytes.size(), 4);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
}

// A sql_variant: the value's own base type and properties before its bytes.
Result<void> variant_bytes(const ColumnData& v, std::vector<std::uint8_t>& out) {
    if (v.is_null()) {
        // A total length of 0 is NULL; any other value has at least its type byte and property
        // count.
        le(out, 0, 4);
        return {};
    }
    // Has to come before the tests on the held value: xml is held as a string and would otherwise
    // be sent as nvarchar.
    if (v.type == ColumnType::Xml)
        return std::unexpected(
            TdsError::conversion("sql_variant: xml is not a valid sql_variant base type"));
    // Collected apart from out because the total length goes in front and is known only at the
    // end. An early return on an error also leaves out untouched.
    std::vector<std::uint8_t> body;
    // Starts the body with the type byte, the number of property bytes and the properties
    // themselves. A 4-byte integer has none, so its body is 2 + 4 = 6 bytes.
    auto base = [&](std::uint8_t type, std::initializer_list<std::uint8_t> props) {
        body.push_back(type);
        body.push_back(static_cast<std::uint8_t>(props.size()));
        body.insert(body.end(), props);
    };
    if (const auto* i = std::get_if<std::int64_t>(&v.value)) {
        const std::size_t w = int_width(v.type);
        base(w == 1 ? Int1 : w == 2 ? Int2 : w == 4 ? Int4 : Int8, {});
        le(body, static_cast<std::uint64_t>(*i), w);
    } else if (const auto* b = std::get_if<bool>(&v.value)) {
        base(Bit, {});
        body.push_back(*b ? 1 : 0);
    } else if (std::holds_alternative<double>(v.value)) {
        TypeInfo f;
        f.type = v.type == ColumnType::Float4 ? Float4 : Float8;
        base(f.type, {});
        // The total length already tells where the value ends, so the fixed forms are used,
        // without a length byte. The money and datetime cases below do the same.
        if (auto r = fixed_bytes(v, f.type, f.type == Float4 ? 4 : 8, body, false); !r) return r;
    } else if (const auto* s = std::get_if<std::string>(&v.value)) {
        const auto units = utf8_to_utf16le(*s);
        // Counted after the conversion to UTF-16, so the limit is 4000 units and not 4000 UTF-8
        // bytes.
        if (units.size() > 8000)
            return std::unexpected(TdsError::conversion("sql_variant: string of " +
                                                        std::to_string(units.size()) +
                                                        " bytes exceeds the 8000 byte limit"));
        // The properties are five zero bytes of collation, as in parameter_collation, and the
        // maximum length 0x1F40 = 8000, low byte first.
        base(NVarchar, {0, 0, 0, 0, 0, 0x40, 0x1F});
        body.insert(body.end(), units.begin(), units.end());
    } else if (const auto* bin = std::get_if<Binary>(&v.value)) {
        if (bin->bytes.size() > 8000)
            return std::unexpected(TdsError::conversion("sql_variant: binary of " +
                                                        std::to_string(bin->bytes.size()) +
                                                        " bytes exceeds the 8000 byte limit"));
        base(BigVarBin, {0x40, 0x1F});
        body.insert(body.end(), bin->bytes.begin(), bin->bytes.end());
    } else if (const auto* n = std::get_if<Numeric>(&v.value)) {
        // The precision comes from the digits the value has, not from its stored precision field.
        const std::uint8_t p = digits_of(*n);
        if (p > 38) return refuse("a numeric value has more than 38 digits");
        base(Numericn, {p, n->scale});
        body.push_back(n->negative ? 0 : 1);
        // The same steps as numeric_wire_length without the sign byte, which has been written just
        // above.
        const std::size_t w = p <= 9 ? 4 : p <= 19 ? 8 : p <= 28 ? 12 : 16;
        for (std::size_t k = 0; k < w; ++k)
            body.push_back(static_cast<std::uint8_t>(n->magnitude >> (8 * k)));
    } else if (std::holds_alternative<Money>(v.value)) {
        const bool small = v.type == ColumnType::Money4;
        base(small ? Money4 : Money8, {});
        if (auto r = money_bytes(v, small ? 4 : 8, body, false); !r) return r;
    } else if (const auto* g = std::get_if<Guid>(&v.value)) {
        base(Guidn, {});
        body.insert(body.end(), g->bytes.begin(), g->bytes.end());
    } else if (std::holds_alternative<LegacyDateTime>(v.value)) {
        const bool small = v.type == ColumnType::Datetime4;
        base(small ? Datetime4 : Datetime, {});
        if (auto r = legacy_datetime_bytes(v, small ? 4 : 8, body, false); !r) return r;
    } else if (const auto* d = std::get_if<Date>(&v.value)) {
        if (auto fits = day_count_fits(d->days); !fits) return fits;
        base(Daten, {});
        le(body, static_cast<std::uint32_t>(d->days), 3);
    } else {
        // time, datetime2 and datetimeoffset: the scale, then the body without its length byte
        TypeInfo t;
        t.type = std::holds_alternative<Time>(v.value)        ? Timen
                 : std::holds_alternative<DateTime2>(v.value) ? Datetime2
                                                              : DatetimeOffsetn;
        // The value's own scale is declared, so no digits of the time are lost.
        t.scale = time_scale(v);
        if (t.scale > 7) return invalid_time_scale(t.scale);
        base(t.type, {t.scale});
        std::vector<std::uint8_t> value;
        if (auto r = encode_column_value(v, t, value); !r) return r;
        // encode_column_value puts a length byte first, which a variant does not have. Skipping
        // one byte is valid because NULL returned at the top and a value of another kind has
        // failed in the line above, so value is not empty.
        body.insert(body.end(), value.begin() + 1, value.end());
    }
    le(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return {};
}

// Integers, floats, bits, GUIDs and money send a NULL of their own type; every other NULL goes as
// the bare fixed type Null (1F), and the server takes the type from where the value goes.
bool typed_null(ColumnType type) {
    switch (type) {
        case ColumnType::Int1:
        case ColumnType::Int2:
        case ColumnType::Int4:
        case ColumnType::Int8:
        case ColumnType::Intn:
        case ColumnType::Bit:
        case ColumnType::Bitn:
        case ColumnType::Float4:
        case ColumnType::Float8:
        case ColumnType::Floatn:
        case ColumnType::Guid:
        case ColumnType::Money:
        case ColumnType::Money4:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Chooses the type a parameter is declared with, from the value's kind and, for some kinds, its
// size or digits. It writes nothing, so a refusal here comes before any output.
Result<TypeInfo> natural_type_info(const ColumnData& v) {
    TypeInfo t;
    // An untyped NULL leaves t at its defaults. encode_value recognises the type Null and stops
    // after the type byte.
    if (v.is_null() && !typed_null(v.type)) return t;
    switch (v.type) {
        case ColumnType::Int1:
        case ColumnType::Int2:
        case ColumnType::Int4:
        case ColumnType::Int8:
        case ColumnType::Intn:
            if (!v.is_null() && !std::holds_alternative<std::int64_t>(v.value))
                return refuse("an integer parameter holds no integer");
            t.type = Intn;
            // The width follows the declared kind and not the number: an Int4 that holds 5 is
            // still sent in 4 bytes.
            t.length = static_cast<std::uint32_t>(int_width(v.type));
            return t;
        case ColumnType::Bit:
        case ColumnType::Bitn:
            t.type = Bitn;
            t.length = 1;
            return t;
        case ColumnType::Float4:
        case ColumnType::Float8:
        case ColumnType::Floatn:
            t.type = Floatn;
            t.length = v.type == ColumnType::Float4 ? 4 : 8;
            return t;
        case ColumnType::Guid:
            t.type = Guidn;
            t.length = 16;
            return t;
        case ColumnType::Decimaln:
        case ColumnType::Numericn: {
            t.type = Numericn;
            t.length = 17;
            t.precision = 38;
            if (const auto* n = std::get_if<Numeric>(&v.value)) {
                // The declared precision and scale fit the value exactly, 5 and 2 for 123.45, so
                // encode_column_value has no rescaling to do.
                t.precision = digits_of(*n);
                t.scale = n->scale;
                if (t.precision > 38) return refuse("a numeric parameter has more than 38 digits");
            }
            return t;
        }
        case ColumnType::Daten:
            t.type = Daten;
            t.length = 3;
            return t;
        case ColumnType::Timen:
        case ColumnType::Datetime2:
        case ColumnType::DatetimeOffsetn:
            t.type = v.type == ColumnType::Timen       ? Timen
                     : v.type == ColumnType::Datetime2 ? Datetime2
                                                       : DatetimeOffsetn;
            t.scale = time_scale(v);
            if (t.scale > 7) return invalid_time_scale(t.scale);
            return t;
        case ColumnType::BigVarBin:
        case ColumnType::BigBinary:
        case ColumnType::Image: {
            const auto* b = std::get_if<Binary>(&v.value);
            t.type = BigVarBin;
            // Up to 8000 bytes the declared length is always 8000, whatever the size; beyond that
            // the (max) form is used, and text_bytes picks its layout by the same 0xFFFF.
            t.length = !b || b->bytes.size() > 8000 ? 0xFFFF : 8000;
            return t;
        }
        case ColumnType::Money:
        case ColumnType::Money4:
            // A double is let through because money_bytes can turn it into ten-thousandths.
            if (!v.is_null() && !std::holds_alternative<Money>(v.value) &&
                !std::holds_alternative<double>(v.value))
                return refuse("a money parameter holds no amount");
            t.type = Moneyn;
            t.length = v.type == ColumnType::Money4 ? 4 : 8;
            return t;
        case ColumnType::Datetime:
        case ColumnType::Datetime4:
        case ColumnType::Datetimen:
            if (!v.is_null() && !std::holds_alternative<LegacyDateTime>(v.value) &&
                !std::holds_alternative<DateTime2>(v.value))
                return refuse("a datetime parameter holds no date and time");
            t.type = Datetimen;
            t.length = v.type == ColumnType::Datetime4 ? 4 : 8;
            return t;
        case ColumnType::Xml:
            if (!v.is_null() && !std::holds_alternative<std::string>(v.value))
                return refuse("an xml parameter holds no text");
            t.type = Xml;
            return t;
        default: {
            // Text of every kind travels as nvarchar.
            const auto* s = std::get_if<std::string>(&v.value);
            if (!s && !v.is_null()) return refuse("a text parameter holds no text");
            t.type = NVarchar;
            // size() counts UTF-8 bytes, and UTF-8 never uses fewer bytes than UTF-16 uses units,
            // so 4000 bytes of text stay within the 8000 bytes declared. The test leans to the
            // large side: 2500 two-byte characters are 5000 bytes here and get the (max) form,
            // though they would fit.
            t.length = s && s->size() > 4000 ? 0xFFFF : 8000;
            t.collation = parameter_collation;
            return t;
        }
    }
}

Result<void> encode_type_info(const TypeInfo& t, std::vector<std::uint8_t>& out) {
    // Written before the type is known to be supported; the default case takes it back, so that a
    // refused type leaves out as it was.
    out.push_back(t.type);
    switch (t.type) {
        case Null:
        case Int1:
        case Bit:
        case Int2:
        case Int4:
        case Datetime4:
        case Float4:
        case Money8:
        case Datetime:
        case Float8:
        case Money4:
        case Int8:
        case Daten:
            // The type byte says everything about these types, so no length or scale follows.
            return {};
        case Guidn:
        case Intn:
        case Bitn:
        case Floatn:
        case Moneyn:
        case Datetimen:
            // The length here is the maximum size of the value and takes one byte. It also selects
            // the variant: Moneyn with 4 is smallmoney and with 8 is money.
            out.push_back(static_cast<std::uint8_t>(t.length));
            return {};
        case Decimaln:
        case Numericn:
            out.insert(out.end(), {static_cast<std::uint8_t>(t.length), t.precision, t.scale});
            return {};
        case Timen:
        case Datetime2:
        case DatetimeOffsetn:
            out.push_back(t.scale);
            return {};
        case BigVarBin:
        case BigBinary:
            le(out, t.length, 2);
            return {};
        case BigVarChar:
        case BigChar:
        case NVarchar:
        case NChar:
        case Text:
        case NText: {
            // text and ntext state their maximum length in four bytes, the other character types
            // in two. The five collation bytes follow in both cases.
            le(out, t.length, t.type == Text || t.type == NText ? 4 : 2);
            const Collation c = t.collation.value_or(parameter_collation);
            le(out, c.info, 4);
            out.push_back(c.sort_id);
            return {};
        }
        case Image:
        case SSVariant:
            le(out, t.length, 4);
            return {};
        case Xml:
            out.push_back(0);  // no schema collection
            return {};
        default: {
            out.pop_back();
            const std::string_view name = type_name(t.type);
            return protocol_error("encoding a " +
                                  (name.empty() ? std::to_string(t.type) : std::string(name)) +
                                  " var-len context is not supported");
        }
    }
}

namespace {

Result<void> column_value_body(const ColumnData& v, const TypeInfo& c,
                               std::vector<std::uint8_t>& out) {
    // The types with a one-byte length send NULL as a length of 0.
    const bool one_byte_length = c.type == Guidn || c.type == Decimaln || c.type == Numericn ||
                                 c.type == Daten || c.type == Timen || c.type == Datetime2 ||
                                 c.type == DatetimeOffsetn;
    // Handled once here, so the cases below for these types may take a missing alternative to mean
    // a value of the wrong kind. The other types have their own form of NULL in their helpers.
    if (v.is_null() && one_byte_length) {
        out.push_back(0);
        return {};
    }
    switch (c.type) {
        case Int1:
        case Bit:
        case Int2:
        case Int4:
        case Int8:
        case Float4:
        case Float8:
            return fixed_bytes(v, c.type, fixed_size(c.type), out, false);
        case Intn:
        case Bitn:
        case Floatn:
            // For the nullable types the width is the column's declared length, so the same
            // integer takes 1, 2, 4 or 8 bytes depending on the column.
            return fixed_bytes(v, c.type, c.length, out, true);
        case Guidn: {
            const auto* g = std::get_if<Guid>(&v.value);
            if (!g) return refuse(kDoesNotFit);
            out.push_back(16);
            out.insert(out.end(), g->bytes.begin(), g->bytes.end());
            return {};
        }
        case Decimaln:
        case Numericn: {
            const auto* n = std::get_if<Numeric>(&v.value);
            if (!n) return refuse(kDoesNotFit);
            // The receiver reads the magnitude with the column's scale, so the number must be
            // brought to it first. 123.45 in a column of scale 4 becomes 1234500, has 7 digits and
            // goes out as 05 01 44 D6 12 00.
            auto scaled = at_scale(*n, c.scale);
            if (!scaled) return std::unexpected(scaled.error());
            // The length follows from the value's own digits: a column's smaller size would cut
            // its high bytes off.
            const std::size_t length = numeric_wire_length(digits_of(*scaled));
            out.push_back(static_cast<std::uint8_t>(length));
            out.push_back(static_cast<std::uint8_t>(scaled->negative ? 0 : 1));
            // length counts the sign byte as well, so the loop writes one byte fewer.
            for (std::size_t i = 0; i + 1 < length; ++i)
                out.push_back(static_cast<std::uint8_t>(scaled->magnitude >> (8 * i)));
            return {};
        }
        case Daten: {
            const auto* d = std::get_if<Date>(&v.value);
            if (!d) return refuse(kDoesNotFit);
            if (auto fits = day_count_fits(d->days); !fits) return fits;
            out.push_back(3);
            le(out, static_cast<std::uint64_t>(d->days), 3);
            return {};
        }
        case Timen:
        case Datetime2:
        case DatetimeOffsetn: {
            if (c.scale > 7) return invalid_time_scale(c.scale);
            // The width depends on the column's scale and not on the value's, and so must the
            // increments written into it.
            const std::size_t w = time_width(c.scale);
            // Points at the time part of whichever kind is held, so that one overflow test covers
            // all three before a byte is written.
            const Time* time = nullptr;
            if (const auto* t = std::get_if<Time>(&v.value)) time = t;
            if (const auto* d = std::get_if<DateTime2>(&v.value)) time = &d->time;
            if (const auto* o = std::get_if<DateTimeOffset>(&v.value)) time = &o->utc.time;
            if (time) {
                // Increments past the field's width would be cut to a wrong time of day.
                const std::uint64_t increments = rescale(time->increments, time->scale, c.scale);
                if (increments >> (8 * w) != 0)
                    return protocol_error("time increments " + std::to_string(increments) +
                                          " do not fit the " + std::to_string(w) +
                                          "-byte field for scale " + std::to_string(c.scale));
            }
            // The kind must match the column exactly: a DateTime2 is not cut down to a time, nor a
            // Time given a date.
            if (const auto* t = std::get_if<Time>(&v.value); t && c.type == Timen) {
                out.push_back(static_cast<std::uint8_t>(w));
                le(out, rescale(t->increments, t->scale, c.scale), w);
            } else if (const auto* d = std::get_if<DateTime2>(&v.value); d && c.type == Datetime2) {
                if (auto fits = day_count_fits(d->date.days); !fits) return fits;
                // The time comes first and the 3-byte date after it, 5 + 3 = 8 bytes at scale 7.
                out.push_back(static_cast<std::uint8_t>(w + 3));
                le(out, rescale(d->time.increments, d->time.scale, c.scale), w);
                le(out, static_cast<std::uint64_t>(d->date.days), 3);
            } else if (const auto* o = std::get_if<DateTimeOffset>(&v.value);
                       o && c.type == DatetimeOffsetn) {
                if (auto fits = day_count_fits(o->utc.date.days); !fits) return fits;
                // Three bytes of date and two of offset follow the time. Time and date are written
                // in UTC, and the offset is added as signed minutes without shifting them: -330
                // goes out as B6 FE.
                out.push_back(static_cast<std::uint8_t>(w + 5));
                le(out, rescale(o->utc.time.increments, o->utc.time.scale, c.scale), w);
                le(out, static_cast<std::uint64_t>(o->utc.date.days), 3);
                le(out, static_cast<std::uint16_t>(o->offset_minutes), 2);
            } else {
                return refuse(kDoesNotFit);
            }
            return {};
        }
        case BigVarBin:
        case BigBinary:
        case BigVarChar:
        case BigChar:
        case NVarchar:
        case NChar:
            return text_bytes(v, c, out);
        case Money8:
        case Money4:
        case Moneyn:
            // The fixed types imply their width; the nullable one takes it from the declared
            // length and is the one that gets a length byte.
            return money_bytes(v, c.type == Money4 || (c.type == Moneyn && c.length == 4) ? 4 : 8,
                               out, c.type == Moneyn);
        case Datetime:
        case Datetime4:
        case Datetimen:
            return legacy_datetime_bytes(
                v, c.type == Datetime4 || (c.type == Datetimen && c.length == 4) ? 4 : 8, out,
                c.type == Datetimen);
        case Text:
        case NText:
        case Image:
            return legacy_lob_bytes(v, c, out);
        case Xml: {
            if (v.is_null()) {
                le(out, ~0ULL, 8);
                return {};
            }
            const auto* s = std::get_if<std::string>(&v.value);
            if (!s) return refuse(kDoesNotFit);
            const auto units = utf8_to_utf16le(*s);
            // Half the size is the number of UTF-16 units, and 2^31 of them are 2^32 bytes, one
            // more than the 4-byte chunk length in plp can state.
            if (units.size() / 2 >= (std::size_t{1} << 31))
                return protocol_error("xml payload byte length overflows u32");
            plp(out, units);
            return {};
        }
        case SSVariant:
            return variant_bytes(v, out);
        default:
            return std::unexpected(TdsError::encoding("values of type " + std::to_string(c.type) +
                                                      " cannot be encoded"));
    }
}

}  // namespace

Result<void> encode_column_value(const ColumnData& v, const TypeInfo& c,
                                 std::vector<std::uint8_t>& out) {
    // The buffer may already hold earlier values or the type description, so the place where this
    // value starts is remembered for cutting back to it.
    const std::size_t start = out.size();
    auto written = column_value_body(v, c, out);
    // Recognises the mismatch by variant and message text, so kDoesNotFit must not be used for
    // another failure. Success and other errors are passed on unchanged.
    if (written || written.error().variant != TdsError::Variant::Encoding ||
        written.error().message != kDoesNotFit)
        return written;
    // Nothing of a value of the wrong kind stays behind.
    out.resize(start);
    return std::unexpected(TdsError::bulk_input("invalid data type, expecting Some(" +
                                                type_info_debug(c) + ") but found " +
                                                value_debug(v)));
}

// The type goes out first because the reader needs it to interpret the value. It is the same
// TypeInfo that encode_column_value then follows, so declared widths and scales agree with the
// bytes. An Int4 of 5 is declared as Intn with length 4, then sent as 04 05 00 00 00.
Result<void> encode_value(const ColumnData& v, std::vector<std::uint8_t>& out) {
    auto type = natural_type_info(v);
    if (!type) return std::unexpected(type.error());
    if (auto t = encode_type_info(*type, out); !t) return t;
    if (type->type == Null) return {};  // no value bytes
    return encode_column_value(v, *type, out);
}

}  // namespace velmo::pernock
