/*
 * Turns the bytes of one column value into a ColumnData. decode_value() chooses the framing from
 * the TypeInfo (a fixed size, a chunked stream or a length prefix) and reads the body.
 * sized_value() then builds numbers, dates and GUIDs from a body of known length and hands text
 * and binary to bytes_value(), which the chunked path calls directly. A sql_variant brings a type
 * header of its own, so variant_value() reads that first and reuses sized_value() for part of its
 * base types. A decoded value has to consume just its own bytes, since the next one starts right
 * behind it.
 */
#include "pernock/value_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "pernock/code_page.h"

namespace velmo::pernock {

namespace {
using namespace type_byte;

// Carries an error from a Result of one value type into a Result of another.
template <typename T>
std::unexpected<TdsError> fail(const Result<T>& r) {
    return std::unexpected(r.error());
}

// Takes up to eight little-endian bytes. FE FF gives 0xFFFE; the top bit of the last byte is set,
// so the bits from 16 up are filled with ones and the result is -2.
std::int64_t le_signed(const std::vector<std::uint8_t>& b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size(); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    // Eight bytes need no sign extension, and a shift by 64 would be undefined. The test for empty
    // has to come before back().
    if (!b.empty() && b.size() < 8 && (b.back() & 0x80)) v |= ~0ULL << (8 * b.size());
    return static_cast<std::int64_t>(v);
}

Result<void> assign_u8(MessageReader& r, std::uint8_t& into) {
    auto v = r.u8();
    if (!v) return std::unexpected(v.error());
    into = *v;
    return {};
}

std::uint64_t le_unsigned(const std::uint8_t* b, std::size_t n) {
    std::uint64_t v = 0;
    // Widened before the shift: a byte would otherwise be promoted to int, which a shift by 32 or
    // more overruns.
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return v;
}

// windows-1252 as the WHATWG standard reads it: Latin-1 but for 0x80..0x9F, where its five unused
// bytes stand for the C1 controls of the same number.
std::string windows_1252_text(const std::vector<std::uint8_t>& b) {
    static constexpr char16_t cp1252_high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(b.size());
    for (auto byte : b) {
        std::uint32_t u = byte;
        if (byte >= 0x80 && byte < 0xA0) u = cp1252_high[byte - 0x80];
        // Writes UTF-8 by hand: 0xE9 becomes C3 A9, and 0x80, mapped to 0x20AC, becomes E2 82 AC.
        // The table and Latin-1 stay below 0x10000, so a four-byte form is never needed.
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | u >> 6));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | u >> 12));
            out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Non-Unicode text in its collation's code page; a UTF-8 collation's bytes are UTF-8 already.
Result<std::string> single_byte_text(const std::vector<std::uint8_t>& b,
                                     const std::optional<Collation>& c) {
    // The UTF-8 flag is tested first, so that no code page is looked up for such a collation.
    if (c && c->utf8()) return std::string(b.begin(), b.end());
    if (!c) return windows_1252_text(b);
    auto page = code_page(*c);
    if (!page) return std::unexpected(page.error());
    // This page is decoded by the table above, where each byte has a character, so it cannot fail
    // as decode_code_page() can.
    if (*page == "windows-1252") return windows_1252_text(b);
    auto text = decode_code_page(*page, b);
    if (!text) return std::unexpected(TdsError::encoding("invalid sequence"));
    return text;
}

Result<ColumnData> bytes_value(const TypeInfo& ti, ColumnType ct, std::vector<std::uint8_t> b,
                               bool lossy) {
    switch (ti.type) {
        case NVarchar:
        case NChar:
        case Xml: {
            if (b.size() % 2 != 0) return protocol_error("nvarchar: invalid plp length");
            // XML is always read strictly; a broken value is named, not a bare UTF-16 error.
            auto s = utf16le_to_utf8(b, lossy && ti.type != Xml);
            // Only the UTF-16 error is reworded; an error of another kind passes through
            // unchanged.
            if (!s && s.error().variant == TdsError::Variant::Utf16)
                return std::unexpected(TdsError::protocol("nvarchar: invalid UTF-16 sequence"));
            if (!s) return std::unexpected(s.error());
            return ColumnData{ct, std::move(*s)};
        }
        // There is no test for an odd length here, because decode_value() refuses one before it
        // reads the body.
        case NText: {
            auto s = utf16le_to_utf8(b, lossy);
            if (!s) return std::unexpected(s.error());
            return ColumnData{ct, std::move(*s)};
        }
        case BigVarChar:
        case BigChar:
        case Text:
        case Char:
        case VarChar: {
            // Only the legacy types come without a collation.
            if ((ti.type == BigVarChar || ti.type == BigChar) && !ti.collation)
                return protocol_error("string column missing collation");
            auto text = single_byte_text(b, ti.collation);
            if (!text) return std::unexpected(text.error());
            return ColumnData{ct, std::move(*text)};
        }
        // Binary types, Image and Udt keep their bytes as they came.
        default:
            return ColumnData{ct, pernock::Binary{std::move(b)}};
    }
}

// A partially length-prefixed value: total length (or NULL, or unknown) then chunks ending in 0.
Result<ColumnData> plp_value(MessageReader& r, const TypeInfo& ti, ColumnType ct) {
    auto total = r.u64();
    if (!total) return fail(total);
    // All ones means NULL, and no chunks follow it. One less means a length not known in advance,
    // for which nothing is reserved below.
    if (*total == ~0ULL) return null_value_of(ti);
    std::vector<std::uint8_t> b;
    // The announced total sizes nothing beyond one step: the buffer grows as the bytes arrive.
    if (*total != ~0ULL - 1)
        b.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*total, 8192)));
    for (;;) {
        auto chunk = r.u32();
        if (!chunk) return fail(chunk);
        // The zero-length chunk ends the value, not the announced total. An empty value is
        // therefore a total followed at once by a zero chunk, and is not NULL.
        if (*chunk == 0) break;
        // No value of SQL Server is longer; a server that says otherwise allocates nothing more.
        if (b.size() + *chunk > 0x7FFFFFFFu)
            return protocol_error(
                "PLP value exceeds the maximum supported size of 2147483647 bytes");
        if (auto ok = r.bytes(*chunk, b); !ok) return std::unexpected(ok.error());
    }
    // Decoded only when all chunks are joined, because a character may be split between two of
    // them.
    return bytes_value(ti, ct, std::move(b), r.lossy_text());
}

// A TIME body whose length its scale does not have, or a scale no body has (above 7); the
// scale is what the server got wrong, so the text names it.
std::unexpected<TdsError> invalid_time_length(std::uint8_t scale) {
    return std::unexpected(TdsError::protocol("timen: invalid length " + std::to_string(scale)));
}

// The bytes count steps of 10^-scale seconds since midnight: at scale 3, noon is 43,200,000. This
// cannot fail, which is why callers dereference the result without a test.
Result<Time> time_of(const std::uint8_t* p, std::size_t n, std::uint8_t scale) {
    return Time{le_unsigned(p, n), scale};
}

std::size_t time_width(std::uint8_t scale) {
    // The widths hold the steps of one day: 8,640,000 at scale 2 fit three bytes, 864,000,000 at
    // scale 4 need four, and 864,000,000,000 at scale 7 need five. A scale above 7 also gives 5,
    // so callers must test for it themselves.
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

Result<ColumnData> sized_value(const TypeInfo& ti, ColumnType ct,
                               const std::vector<std::uint8_t>& b, bool lossy);

// A sql_variant: every header field is checked before the value's bytes are read, and only the
// base types a sql_variant can hold are taken.
Result<ColumnData> variant_value(MessageReader& r, std::uint32_t total) {
    // Moves the decoded type into variant_base and reports SSVariant in its place: an Int4 inside
    // becomes type SSVariant with base Int4. Errors pass through.
    auto as_variant = [](Result<ColumnData> v) {
        if (v) {
            v->variant_base = v->type;
            v->type = ColumnType::SSVariant;
        }
        return v;
    };
    // The header alone takes two bytes, base type and property count. A total of 0 is NULL and
    // does not get this far.
    if (total == 1) return protocol_error("sql_variant: invalid total length 1");
    auto base = r.u8();
    if (!base) return fail(base);
    auto props = r.u8();
    if (!props) return fail(props);
    const std::uint32_t p = *props;
    // Has to come before the unsigned subtraction below, which would wrap to a huge length. A
    // total of 6 with no property bytes leaves 4 for the value, as for an Int4.
    if (total < p + 2)
        return protocol_error("sql_variant: total length " + std::to_string(total) +
                              " too small for " + std::to_string(p) + " property bytes");
    const std::uint32_t v = total - 2 - p;
    // 8000 bytes is the most a sql_variant's value can have; testing it here keeps a larger length
    // from being read at all.
    if (v > 8000)
        return protocol_error("sql_variant: value length " + std::to_string(v) +
                              " exceeds the maximum");
    auto want_len = [&](std::uint32_t len) -> Result<void> {
        if (v == len) return {};
        return protocol_error("sql_variant: expected value length " + std::to_string(len) +
                              ", got " + std::to_string(v));
    };
    TypeInfo inner;
    inner.type = *base;
    std::vector<std::uint8_t> body;
    if (is_fixed_type(inner.type)) {
        if (p != 0)
            return protocol_error("sql_variant: fixed base type " +
                                  std::string(type_name(inner.type)) +
                                  " must not carry property bytes");
        const std::size_t size = fixed_size(inner.type);
        // The whole value is consumed so the row stays aligned; a body too short for its type
        // would be read past its end.
        if (v < size) return fail(want_len(static_cast<std::uint32_t>(size)));
        if (auto ok = r.bytes(v, body); !ok) return std::unexpected(ok.error());
        // A Null base has no value to decode, so the result is a NULL variant without a base type.
        if (inner.type == Null) return ColumnData{ColumnType::SSVariant, std::monostate{}};
        // Bytes beyond the type's size are cut off, as le_signed() would take them into the number
        // and the other decoders go by the body's length.
        body.resize(size);
        inner.length = static_cast<std::uint32_t>(size);
        return as_variant(sized_value(inner, column_type_of(inner), body, r.lossy_text()));
    }
    // Separates a byte that has no name from a known type that a sql_variant cannot hold, which
    // the switch below refuses by name.
    if (type_name(inner.type).empty()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", inner.type);
        return protocol_error(std::string("sql_variant: unknown base type 0x") + hex);
    }
    // Called before the properties are read, because the reads that follow take exactly the number
    // expected for the type.
    auto want_props = [&](std::uint32_t n) -> Result<void> {
        if (p == n) return {};
        return protocol_error("sql_variant: expected " + std::to_string(n) +
                              " property byte(s), got " + std::to_string(p));
    };
    auto read_body = [&]() -> Result<void> { return r.bytes(v, body); };
    // Expects the body to be read already. A variant declares no length for its base, so the
    // value's own length takes that place.
    auto decode_sized = [&]() {
        inner.length = v;
        return as_variant(sized_value(inner, column_type_of(inner), body, r.lossy_text()));
    };
    switch (inner.type) {
        case Guidn:
        case Daten: {
            if (auto ok = want_props(0); !ok) return fail(ok);
            if (auto ok = want_len(inner.type == Guidn ? 16 : 3); !ok) return fail(ok);
            if (auto ok = read_body(); !ok) return fail(ok);
            return decode_sized();
        }
        case Timen:
        case Datetime2:
        case DatetimeOffsetn: {
            // The single property byte is the scale.
            if (auto ok = want_props(1); !ok) return fail(ok);
            if (auto ok = assign_u8(r, inner.scale); !ok) return fail(ok);
            // The date takes three bytes and the offset two more. These tests keep the
            // subtractions below from wrapping.
            if (inner.type == Datetime2 && v < 3)
                return protocol_error("sql_variant: datetime2 value too short");
            if (inner.type == DatetimeOffsetn && v < 5)
                return protocol_error("sql_variant: datetimeoffset value too short");
            if (inner.type == DatetimeOffsetn && v - 5 > 255)
                return protocol_error("sql_variant: datetimeoffset time length too large");
            // The TIME part must have its scale's width; that is known before any of it is read.
            const std::uint32_t time_length = inner.type == Timen       ? v
                                              : inner.type == Datetime2 ? v - 3
                                                                        : v - 5;
            // A datetimeoffset at scale 7 has v = 10, which leaves 5 bytes of time, the width of
            // that scale. With v = 9 it is refused.
            if (inner.scale > 7 || time_length != time_width(inner.scale))
                return invalid_time_length(inner.scale);
            if (auto ok = read_body(); !ok) return fail(ok);
            return decode_sized();
        }
        case Decimaln:
        case Numericn: {
            if (auto ok = want_props(2); !ok) return fail(ok);
            if (auto ok = assign_u8(r, inner.precision); !ok) return fail(ok);
            if (auto ok = assign_u8(r, inner.scale); !ok) return fail(ok);
            // The sign byte is part of v, so an empty value would make v - 1 wrap.
            if (v == 0) return protocol_error("sql_variant: empty numeric value");
            if (inner.scale > 38)
                return protocol_error("sql_variant: invalid numeric scale " +
                                      std::to_string(inner.scale));
            // Read apart from the body, which then holds the magnitude alone: v = 5 means a sign
            // and four bytes.
            auto sign = r.u8();
            if (!sign) return fail(sign);
            if (*sign > 1) return protocol_error("sql_variant: invalid numeric sign");
            if (auto ok = r.bytes(v - 1, body); !ok) return fail(ok);
            const std::size_t n = body.size();
            if (n != 4 && n != 8 && n != 12 && n != 16)
                return protocol_error("sql_variant: invalid numeric magnitude length " +
                                      std::to_string(n));
            // Keeps a 16-byte magnitude below 2^127.
            if (n == 16 && (body[15] & 0x80) != 0)
                return protocol_error("sql_variant: numeric magnitude out of range");
            pernock::Numeric num;
            num.negative = *sign == 0;
            // Goes from the last byte to the first, as the magnitude is little-endian: 39 30 00 00
            // gives 0x3039, or 12345, which is 123.45 at scale 2.
            for (std::size_t i = n; i > 0; --i) num.magnitude = num.magnitude << 8 | body[i - 1];
            num.precision = inner.precision;
            num.scale = inner.scale;
            return ColumnData{ColumnType::SSVariant, num, column_type_of(inner)};
        }
        case BigVarBin:
        case BigBinary: {
            if (auto ok = want_props(2); !ok) return fail(ok);
            if (auto ok = r.skip(2); !ok) return fail(ok);  // maximum length
            if (auto ok = read_body(); !ok) return fail(ok);
            return ColumnData{ColumnType::SSVariant, pernock::Binary{std::move(body)},
                              column_type_of(inner)};
        }
        case BigVarChar:
        case BigChar:
        case NVarchar:
        case NChar: {
            // Five bytes of collation and two of maximum length.
            if (auto ok = want_props(7); !ok) return fail(ok);
            auto info = r.u32();
            if (!info) return fail(info);
            auto sort = r.u8();
            if (!sort) return fail(sort);
            if (auto ok = r.skip(2); !ok) return fail(ok);  // maximum length
            if (auto ok = read_body(); !ok) return fail(ok);
            if (inner.type == NVarchar || inner.type == NChar) {
                if (v % 2 != 0) return protocol_error("sql_variant: invalid nchar length");
                auto text = utf16le_to_utf8(body, r.lossy_text());
                if (!text) return fail(text);
                return ColumnData{ColumnType::SSVariant, std::move(*text), column_type_of(inner)};
            }
            const Collation c{*info, *sort};
            // Looked up here so that an unknown code page is reported with its own error; the
            // failure of the decoding below is always renamed to an invalid sequence.
            if (!c.utf8())
                if (auto page = code_page(c); !page) return fail(page);
            auto text = single_byte_text(body, c);
            if (!text) return std::unexpected(TdsError::encoding("sql_variant: invalid sequence"));
            return ColumnData{ColumnType::SSVariant, std::move(*text), column_type_of(inner)};
        }
        default:
            return protocol_error("sql_variant: unsupported base type " +
                                  std::string(type_name(inner.type)));
    }
}

Result<ColumnData> sized_value(const TypeInfo& ti, ColumnType ct,
                               const std::vector<std::uint8_t>& b, bool lossy) {
    // The plain integer cases index the body without testing its length, so callers must pass
    // exactly fixed_size() bytes for a fixed type. The variable-length cases test it themselves.
    const std::size_t n = b.size();
    // A value length its type cannot have, named as the type's decoder names it.
    auto bad = [&]() -> Result<ColumnData> {
        const std::string length = std::to_string(n);
        switch (ti.type) {
            case Intn:
                return protocol_error("intn: length of " + length + " is invalid");
            case Bitn:
                return protocol_error("bitn: length of " + length + " is invalid");
            case Floatn:
                return protocol_error("floatn: length of " + length + " is invalid");
            case Guidn:
                return protocol_error("guid: length of " + length + " is invalid");
            case Daten:
                return protocol_error("daten: length of " + length + " is invalid");
            case Moneyn:
                return protocol_error("money: length of " + length + " is invalid");
            case Datetimen:  // the declared length is what it names
                return protocol_error("datetimen: length of " + std::to_string(ti.length) +
                                      " is invalid");
            case Timen:
                // Three to five bytes would suit some scale, so the scale is blamed: three bytes
                // at scale 7 give "timen: invalid length 7". Any other length fits no scale and is
                // named itself.
                if (n >= 3 && n <= 5) return invalid_time_length(ti.scale);
                return protocol_error("timen: invalid value length " + length);
            case Datetime2:
                if (n >= 3) return invalid_time_length(ti.scale);
                return protocol_error("datetime2: invalid value length " + length);
            case DatetimeOffsetn:
                if (n >= 5) return invalid_time_length(ti.scale);
                return protocol_error("datetimeoffset: invalid value length " + length);
            default:
                return protocol_error("a value of type " + std::to_string(ti.type) + " cannot be " +
                                      length + " bytes long");
        }
    };
    switch (ti.type) {
        case Int1:
            // One-byte integers are unsigned, so FF is 255; the longer ones go through le_signed()
            // and can be negative.
            return ColumnData{ct, static_cast<std::int64_t>(b[0])};
        case Int2:
        case Int4:
        case Int8:
            return ColumnData{ct, le_signed(b)};
        case Intn:
            if (n == 1) return ColumnData{ct, static_cast<std::int64_t>(b[0])};
            if (n == 2 || n == 4 || n == 8) return ColumnData{ct, le_signed(b)};
            return bad();
        case Bit:
        case Bitn:
            if (n != 1) return bad();
            return ColumnData{ct, b[0] != 0};
        case Float4:
        case Float8:
        case Floatn:
            if (n == 4) {
                float f;
                // Copies the bytes in the host's own order, unlike the integers, which are put
                // together byte by byte; the host must be little-endian like the wire.
                std::memcpy(&f, b.data(), 4);
                return ColumnData{ct, static_cast<double>(f)};
            }
            if (n == 8) {
                double d;
                std::memcpy(&d, b.data(), 8);
                return ColumnData{ct, d};
            }
            return bad();
        case Money8:
        case Money4:
        case Moneyn:
            // Money counts ten-thousandths, so 12345 is 1.2345.
            if (n == 4) return ColumnData{ct, pernock::Money{le_signed(b)}};
            if (n == 8) {
                // The high half comes first, each half little-endian. 01 00 00 00 00 00 00 00 is
                // therefore 2^32, not 1 as a plain eight-byte read would give.
                const std::uint64_t hi = le_unsigned(b.data(), 4),
                                    lo = le_unsigned(b.data() + 4, 4);
                return ColumnData{ct, pernock::Money{static_cast<std::int64_t>(hi << 32 | lo)}};
            }
            return bad();
        case Datetime:
        case Datetime4:
        case Datetimen:
            if (n == 4) {
                // The short form has two bytes of days and two of minutes. Minutes become the
                // 1/300 seconds of the long form, so that both share one unit: 90 minutes are
                // 1,620,000. The largest count, 65535, still fits 32 bits.
                const auto days = static_cast<std::int32_t>(le_unsigned(b.data(), 2));
                const auto minutes = static_cast<std::uint32_t>(le_unsigned(b.data() + 2, 2));
                return ColumnData{ct, LegacyDateTime{days, minutes * 60 * 300, true}};
            }
            if (n == 8) {
                // The days are signed here, for dates before the base date: FF FF FF FF is -1, the
                // day before it.
                const auto days =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(le_unsigned(b.data(), 4)));
                return ColumnData{
                    ct,
                    LegacyDateTime{days, static_cast<std::uint32_t>(le_unsigned(b.data() + 4, 4))}};
            }
            return bad();
        case Guidn:
            if (n != 16) return bad();
            {
                pernock::Guid g;
                std::memcpy(g.bytes.data(), b.data(), 16);
                return ColumnData{ct, g};
            }
        case Decimaln:
        case Numericn:
        case LegacyDecimal:
        case LegacyNumeric: {
            // The length is tested first because the body may be empty; the next test then refuses
            // an empty one before b[0] is used again.
            if (n >= 1 && b[0] > 1) return protocol_error("decimal: invalid sign");
            // One sign byte and a magnitude of 4, 8, 12 or 16 bytes.
            if (n != 5 && n != 9 && n != 13 && n != 17)
                return protocol_error("decimal/numeric: invalid length of " + std::to_string(n) +
                                      " received");
            if (n == 17 && (b[16] & 0x80) != 0)
                return protocol_error("decimal/numeric: magnitude exceeds the representable range");
            pernock::Numeric v;
            v.negative = b[0] == 0;
            // Stops at b[1], since b[0] is the sign: 01 39 30 00 00 is +12345.
            for (std::size_t i = n; i > 1; --i) v.magnitude = v.magnitude << 8 | b[i - 1];
            v.precision = ti.precision;
            v.scale = ti.scale;
            return ColumnData{ct, v};
        }
        case Daten:
            if (n != 3) return bad();
            return ColumnData{ct, Date{static_cast<std::int32_t>(le_unsigned(b.data(), 3))}};
        case Timen: {
            // The scale is tested as well, because time_width() gives 5 for a scale above 7 and a
            // five-byte body would pass.
            if (n != time_width(ti.scale) || ti.scale > 7) return bad();
            return ColumnData{ct, *time_of(b.data(), n, ti.scale)};
        }
        case Datetime2:
        case DatetimeOffsetn: {
            const std::size_t tw = time_width(ti.scale);
            // The layout is time, three bytes of date, then two of offset: at scale 7 a datetime2
            // has 8 bytes and a datetimeoffset 10. The exact match keeps the reads at tw and tw +
            // 3 inside the body.
            const std::size_t want = tw + 3 + (ti.type == DatetimeOffsetn ? 2 : 0);
            if (n != want || ti.scale > 7) return bad();
            DateTime2 dt{Date{static_cast<std::int32_t>(le_unsigned(b.data() + tw, 3))},
                         *time_of(b.data(), tw, ti.scale)};
            if (ti.type == Datetime2) return ColumnData{ct, dt};
            // The offset is in signed minutes: the cast to 16 bits turns 0xFFC4 into -60.
            return ColumnData{
                ct,
                DateTimeOffset{dt, static_cast<std::int16_t>(le_unsigned(b.data() + tw + 3, 2))}};
        }
        default:
            return bytes_value(ti, ct, b, lossy);
    }
}

// The 4- and 8-byte kinds of a variable-length type; any other length keeps its own kind.
ColumnType by_length(std::uint32_t length, ColumnType four, ColumnType eight, ColumnType other) {
    return length == 4 ? four : length == 8 ? eight : other;
}

}  // namespace

// Gives the type that a decoded value or NULL reports. Intn and Floatn are resolved by the
// declared length, while Bitn and Datetimen keep their own kinds; column_kind_of() resolves those.
// Legacy bytes share the kind of their newer counterparts, and an unlisted byte gives Null.
ColumnType column_type_of(const TypeInfo& ti) {
    switch (ti.type) {
        case Null:
            return ColumnType::Null;
        case Int1:
            return ColumnType::Int1;
        case Bit:
            return ColumnType::Bit;
        case Int2:
            return ColumnType::Int2;
        case Int4:
            return ColumnType::Int4;
        case Datetime4:
            return ColumnType::Datetime4;
        case Float4:
            return ColumnType::Float4;
        case Money8:
            return ColumnType::Money;
        case Datetime:
            return ColumnType::Datetime;
        case Float8:
            return ColumnType::Float8;
        case Money4:
            return ColumnType::Money4;
        case Int8:
            return ColumnType::Int8;
        case Guidn:
            return ColumnType::Guid;
        case Intn:
            switch (ti.length) {
                case 1:
                    return ColumnType::Int1;
                case 2:
                    return ColumnType::Int2;
                case 4:
                    return ColumnType::Int4;
                case 8:
                    return ColumnType::Int8;
                default:
                    return ColumnType::Intn;
            }
        case Bitn:
            return ColumnType::Bitn;
        case Decimaln:
        case LegacyDecimal:
            return ColumnType::Decimaln;
        case Numericn:
        case LegacyNumeric:
            return ColumnType::Numericn;
        case Floatn:
            return by_length(ti.length, ColumnType::Float4, ColumnType::Float8, ColumnType::Floatn);
        case Moneyn:
            // The same for both lengths; a Moneyn of 4 bytes is told apart only in
            // column_kind_of().
            return ColumnType::Money;
        case Datetimen:
            return ColumnType::Datetimen;
        case Daten:
            return ColumnType::Daten;
        case Timen:
            return ColumnType::Timen;
        case Datetime2:
            return ColumnType::Datetime2;
        case DatetimeOffsetn:
            return ColumnType::DatetimeOffsetn;
        case BigVarBin:
        case VarBinary:
            return ColumnType::BigVarBin;
        case BigVarChar:
        case VarChar:
            return ColumnType::BigVarChar;
        case BigBinary:
        case LegacyBinary:
            return ColumnType::BigBinary;
        case BigChar:
        case Char:
            return ColumnType::BigChar;
        case NVarchar:
            return ColumnType::NVarchar;
        case NChar:
            return ColumnType::NChar;
        case Xml:
            return ColumnType::Xml;
        case Udt:
            return ColumnType::Udt;
        case Text:
            return ColumnType::Text;
        case Image:
            return ColumnType::Image;
        case NText:
            return ColumnType::NText;
        case SSVariant:
            return ColumnType::SSVariant;
        default:
            return ColumnType::Null;
    }
}

// Differs from column_type_of() for three types alone: a Datetimen of length 4 is Datetime4 here
// and Datetimen there.
ColumnType column_kind_of(const TypeInfo& ti) {
    switch (ti.type) {
        case Bitn:
            return ColumnType::Bit;
        case Datetimen:
            return by_length(ti.length, ColumnType::Datetime4, ColumnType::Datetime,
                             ColumnType::Datetimen);
        case Moneyn:
            return ti.length == 4 ? ColumnType::Money4 : ColumnType::Money;
        default:
            return column_type_of(ti);
    }
}

// A NULL keeps its column's type and has only its value empty: in an Intn column of length 4 it is
// still an Int4.
ColumnData null_value_of(const TypeInfo& ti) {
    return ColumnData{column_type_of(ti), std::monostate{}};
}

Result<ColumnData> decode_value(MessageReader& r, const TypeInfo& ti) {
    const ColumnType ct = column_type_of(ti);
    std::vector<std::uint8_t> b;
    // Comes before the fixed test, which is also true for Null.
    if (ti.type == Null) return null_value_of(ti);
    if (ti.fixed()) {
        if (auto ok = r.bytes(fixed_size(ti.type), b); !ok) return std::unexpected(ok.error());
        return sized_value(ti, ct, b, r.lossy_text());
    }
    // Must come before the switch: the max types share their type bytes with the types that have a
    // 16-bit length, but their values begin with a 64-bit total.
    if (ti.plp()) return plp_value(r, ti, ct);
    std::size_t length = 0;
    switch (ti.type) {
        case BigVarBin:
        case BigVarChar:
        case BigBinary:
        case BigChar:
        case NVarchar:
        case NChar: {
            auto n = r.u16();
            if (!n) return fail(n);
            // Here 0xFFFF is NULL and 0 is an empty value, unlike the types below, where a zero
            // length is NULL.
            if (*n == 0xFFFF) return null_value_of(ti);
            length = *n;
            break;
        }
        case Text:
        case NText:
        case Image: {
            auto ptr = r.u8();
            if (!ptr) return fail(ptr);
            // A text pointer of length zero means NULL, and nothing follows it.
            if (*ptr == 0) return null_value_of(ti);
            // With a 16-byte pointer this skips 24 bytes, the last 8 being the timestamp.
            if (auto ok = r.skip(*ptr + 8u); !ok)
                return std::unexpected(ok.error());  // text pointer, timestamp
            auto n = r.u32();
            if (!n) return fail(n);
            if (ti.type == NText && *n % 2 != 0)
                return protocol_error("ntext: odd byte length " + std::to_string(*n) +
                                      " is invalid");
            length = *n;
            break;
        }
        case SSVariant: {
            auto n = r.u32();
            if (!n) return fail(n);
            if (*n == 0) return null_value_of(ti);
            // Returns directly, since variant_value() reads its own body.
            return variant_value(r, *n);
        }
        // The nullable numbers, dates, GUIDs and decimals have a one-byte length. None of them can
        // be empty, so 0 is free to mean NULL.
        default: {
            auto n = r.u8();
            if (!n) return fail(n);
            if (*n == 0) return null_value_of(ti);
            length = *n;
        }
    }
    if (auto ok = r.bytes(length, b); !ok) return std::unexpected(ok.error());
    // ct follows the declared length in ti, while the decoder goes by the number of bytes that
    // arrived.
    return sized_value(ti, ct, b, r.lossy_text());
}

}  // namespace velmo::pernock
