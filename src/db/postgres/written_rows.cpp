/*
 * Feeds the rows of a libpq result to a row writer, cell by cell. For a writer that exposes JSON
 * text, each column's type is first turned into a way of writing, and the binary value is then
 * formatted directly into that text. Whatever the direct path declines falls back to decode_into,
 * which is also the only path for other writers. The fallback relies on the direct path having
 * written nothing when it declines, or a cell would appear twice.
 */
#include "db/postgres/written_rows.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "db/postgres/row_stream.h"
#include "db/postgres/value_format.h"
#include "db/postgres/value_oids.h"

namespace velmo::db::postgres {

namespace {

using value::Oid;

// How a column's values are written into JSON text.
enum class Way : std::uint8_t {
    Int2,
    Int4,
    Int8,
    // Kept apart from Int4 because it is unsigned: the bytes ff ff ff ff give 4294967295 here and
    // -1 there.
    Oid,
    Bool,
    Date,
    Time,
    Timestamp,
    TimestampTz,
    Numeric,
    Text,
    Decoded,  // through decode_into
};

// Domains are written as their base type, as decode_into does.
Way way_of(const value::TypeMap& types, Oid oid) {
    // Bounds the walk through domains over domains, so definitions that lead back to each other
    // still end, as Decoded.
    constexpr int kDomainDepth = 16;
    for (int depth = 0; depth < kDomainDepth; ++depth) {
        switch (oid) {
            case value::kInt2:
                return Way::Int2;
            case value::kInt4:
                return Way::Int4;
            case value::kInt8:
                return Way::Int8;
            case value::kOid:
                return Way::Oid;
            case value::kBool:
                return Way::Bool;
            case value::kDate:
                return Way::Date;
            case value::kTime:
                return Way::Time;
            case value::kTimestamp:
                return Way::Timestamp;
            case value::kTimestamptz:
                return Way::TimestampTz;
            case value::kNumeric:
                return Way::Numeric;
            case value::kText:
            case value::kVarchar:
            case value::kBpchar:
            case value::kName:
            case value::kJson:
                return Way::Text;
            default:
                break;
        }
        const value::PgType* type = types.find(oid);
        // The walk stops at a type that is not known, is not a domain, or names itself as its
        // base.
        if (type == nullptr || type->kind != value::TypeKind::Domain || type->element == oid)
            return Way::Decoded;
        // A domain over int4 has element 23, so the next turn returns Way::Int4.
        oid = type->element;
    }
    return Way::Decoded;
}

// The first bytes of a value as a number in network order.
template <typename T>
T load(std::string_view bytes) {
    // Reads sizeof(T) bytes without a length check, so put_value tests the size before each call.
    return value::network_number<T>(bytes.data());
}

// The longest 64-bit value, -9223372036854775808, takes exactly 20 characters, so to_chars cannot
// run out of room and its error code needs no look. Unsigned 32-bit OIDs widen into the parameter
// without loss.
void put_integer(driver::JsonRowText& text, std::int64_t value) {
    constexpr std::size_t kDigits = 20;
    char* at = text.number_room(kDigits);
    text.number_end(std::to_chars(at, at + kDigits, value).ptr);
}

// N counts the literal's closing zero byte: "true" has N = 5, and 4 bytes are copied.
template <std::size_t N>
void put_plain(driver::JsonRowText& text, const char (&bytes)[N]) {
    char* at = text.text_room(N - 1);
    std::memcpy(at, bytes, N - 1);
    text.text_end(at + N - 1);
}

// How a column is written, and the day of its dates last written.
struct Column {
    Way way = Way::Decoded;
    value::DayMemo day;
};

// Writes a value of `column`; false, with nothing written, for one the writer must take
// itself: too short to read, or a text that needs escaping or shortening.
bool put_value(Column& column, std::string_view bytes, driver::JsonRowText& text) {
    // Text forms compare the room they may need with this limit before they take any, so a refusal
    // leaves the row as it was. Integers are written as numbers and do not depend on it.
    const std::size_t plain = text.plain_limit();
    switch (column.way) {
        case Way::Int2:
            if (bytes.size() < 2) return false;
            put_integer(text, load<std::int16_t>(bytes));
            return true;
        case Way::Int4:
            if (bytes.size() < 4) return false;
            put_integer(text, load<std::int32_t>(bytes));
            return true;
        case Way::Int8:
            if (bytes.size() < 8) return false;
            put_integer(text, load<std::int64_t>(bytes));
            return true;
        case Way::Oid:
            if (bytes.size() < 4) return false;
            put_integer(text, load<std::uint32_t>(bytes));
            return true;
        case Way::Bool:
            // 5 is the length of "false", the longer word. With a limit of 4 even "true" is
            // declined, so the column's values all take the same path.
            if (bytes.empty() || plain < 5) return false;
            if (bytes[0] != 0) {
                put_plain(text, "true");
            } else {
                put_plain(text, "false");
            }
            return true;
        case Way::Date:
            if (bytes.size() < 4 || plain < value::kDateRoom) return false;
            text.text_end(value::put_date(text.text_room(value::kDateRoom),
                                          load<std::int32_t>(bytes), column.day));
            return true;
        case Way::Time:
            if (bytes.size() < 8 || plain < value::kTimeRoom) return false;
            text.text_end(
                value::put_time(text.text_room(value::kTimeRoom), load<std::int64_t>(bytes)));
            return true;
        case Way::Timestamp:
        case Way::TimestampTz:
            if (bytes.size() < 8 || plain < value::kTimestampRoom) return false;
            text.text_end(value::put_timestamp(text.text_room(value::kTimestampRoom),
                                               load<std::int64_t>(bytes),
                                               column.way == Way::TimestampTz, column.day));
            return true;
        case Way::Numeric: {
            // A numeric for which short_numeric gives nothing is left to decode_into.
            const auto numeric = value::short_numeric(bytes);
            if (!numeric || plain < numeric->room) return false;
            text.text_end(value::put_numeric(text.text_room(numeric->room), *numeric));
            return true;
        }
        case Way::Text:
            return text.plain_text(bytes);
        case Way::Decoded:
            return false;
    }
    return false;
}

}  // namespace

// `oids` sets how many columns are read, and `limit` is not compared with the number of rows in
// the result, so the caller keeps both within it. On a decoding failure the rows already ended
// stay with the writer, and the current one is left begun without end_row().
PgResult<void> write_rows(const pg_result* result, const value::TypeMap& types,
                          const std::vector<value::Oid>& oids, std::uint64_t limit,
                          driver::RowWriter& writer) {
    const int width = static_cast<int>(oids.size());
    driver::JsonRowText* text = writer.json_text();
    std::vector<Column> columns(oids.size());
    if (text != nullptr)
        for (std::size_t c = 0; c < oids.size(); ++c) columns[c].way = way_of(types, oids[c]);
    const auto count = static_cast<int>(limit);
    // The count is tested first, so begin_row() is not called beyond the limit. A false from it
    // ends the loop early, and that counts as success.
    for (int r = 0; r < count && writer.begin_row(); ++r) {
        for (int c = 0; c < width; ++c) {
            const auto column = static_cast<std::size_t>(c);
            const auto length = static_cast<std::size_t>(PQgetlength(result, r, c));
            // libpq reports length 0 both for NULL and for an empty value, so only then is the
            // null flag asked for. An empty string goes on as a value of no bytes.
            if (length == 0 && PQgetisnull(result, r, c)) {
                if (text != nullptr) {
                    text->null();
                } else {
                    writer.null();
                }
                continue;
            }
            // The view borrows the result's memory and is used only within this turn.
            const std::string_view bytes(PQgetvalue(result, r, c), length);
            if (text != nullptr && put_value(columns[column], bytes, *text)) continue;
            if (auto decoded = value::decode_into(types, oids[column], bytes, writer); !decoded)
                return std::unexpected(decode_failure(c, std::move(decoded.error().message)));
        }
        writer.end_row();
    }
    return {};
}

}  // namespace velmo::db::postgres
