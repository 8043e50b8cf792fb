#pragma once

// The values of constructor calls (ObjectId('...'), ISODate('...'), NumberLong(5), BinData(0,
// '...'), ...) and of Extended JSON one-field documents ({ $oid: '...' }, { $date: ... }). The
// Extended JSON forms are built on the constructors, so both give the same messages.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/mongo/shell/value.h"

namespace velmo::db::mongo::shell {

// `name` as written (case-sensitive); a failure is a message without a position.
std::expected<Value, std::string> build_constructor(std::string_view name,
                                                    std::span<const Value> arguments);

// The value a one-field "$" document stands for, or the document itself unchanged.
std::expected<Value, std::string> from_extended_json(Document document);

// Milliseconds since the epoch of an RFC 3339 date-time, a date alone, or "date time" with a
// blank (UTC unless an offset is written).
std::expected<std::int64_t, std::string> parse_date_text(std::string_view text);

// Milliseconds of the text date_time_text writes, also where a user may have typed it: what
// parse_date_text reads, and for a year outside 0000-9999 exactly the `ISODate(<ms>)` it writes.
std::expected<std::int64_t, std::string> parse_date_time_text(std::string_view text);

// Decimal floating-point text with an optional sign; nothing when it does not read or lies
// beyond the double range.
std::optional<double> decimal_double(std::string_view text);
// Whether the text reads as such a number but lies beyond the double range: a double would
// hold it only as an infinity or a zero.
bool decimal_beyond_double(std::string_view text);
// Why such a number is refused where it would be stored as a double.
std::string double_range_message(std::string_view text);
// Whole-number text beyond the Int64 range: the double that holds every digit of it, or why
// none does; none for text that is no such number.
std::optional<std::expected<double, std::string>> integer_beyond_long(std::string_view text);

// The flags are sorted and repeats dropped ("mig" gives "gim").
Value make_regex(std::string_view pattern, std::string_view flags);

}  // namespace velmo::db::mongo::shell
