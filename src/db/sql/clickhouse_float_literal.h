#pragma once

// ClickHouse floats written as their bytes, for servers that read float text inexactly: before
// 20.1 a server reads the text of a Float32 or Float64 (a cast of a quoted text, a TabSeparated
// field) off by one in the last place for about one value in four, while reinterpretAsFloat64
// of the bytes gives back exactly the value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::driver {
class Driver;
}

namespace velmo::db::sql {

// Such a server reads the expressions of floats as bytes only within the 1 MiB buffer it read:
// the most bytes of one row's expressions, and the size at which a statement of them ends, so
// two of them and the statement's head stay within one buffer. A longer row keeps its text.
inline constexpr std::size_t kMaxFloatBytesRow = 480 * 1024;

// The bound of a row's expressions in an INSERT … SELECT, which such a server parses whole
// within its max_query_size (256 KiB by default): two rows and the head stay within it.
inline constexpr std::size_t kMaxFloatBytesSelectRow = std::size_t{120} * 1024;

// Whether the type holds a LowCardinality Float32 (Nullable or not, alone or inside an Array or
// Tuple): such a server stores a float expression in VALUES there as garbage and reads its text
// there inexactly, but converts a SELECT's Float32 or float literal into it exactly.
bool clickhouse_holds_low_cardinality_float32(std::string_view type);
// The type without any LowCardinality wrapper, its members' included: the type a SELECT's value
// is written in, floats as their bytes, for such a column.
std::string clickhouse_without_low_cardinality(std::string_view type);

// Rows as an INSERT … SELECT of members joined by UNION ALL: the server runs the members side by
// side and stores their rows in any order, so each member leads with its place and the rows are
// sorted by it. What follows the head's column list, for rows of `columns` values.
std::string clickhouse_union_rows_head(std::size_t columns);
// What ends the members.
inline constexpr std::string_view kClickHouseUnionRowsTail = ") ORDER BY _r";
// What joins two members.
inline constexpr std::string_view kClickHouseUnionJoin = " UNION ALL ";
// A member up to its first value.
std::string clickhouse_union_row_start(std::size_t place);
// The name given to a member's value of this column, 0 for the first (the first member's values
// name the columns the head selects).
std::string clickhouse_union_value_name(std::size_t column);

// Whether a ClickHouse server of this version text reads float text inexactly.
bool clickhouse_reads_float_text_inexactly(std::string_view server_version);
// Whether the literals written for this driver's server carry floats as their bytes: a ClickHouse
// server that reads float text inexactly.
bool clickhouse_floats_as_bytes(const driver::Driver& driver);

// The value of a column of `type` with each Float32 and Float64 in it as the expression of its
// bytes: a scalar float's text ("0.1", "nan", "-inf") as reinterpretAsFloat64(unhex('…')) (in
// toNullable() for a Nullable column), a composite literal ([0.1, NULL], (1, 'a', 2.5)) as the
// same value with its float members so. None where the type holds no float or the text is no
// value of the type.
std::optional<std::string> clickhouse_float_bytes_literal(std::string_view type,
                                                          std::string_view text);

}  // namespace velmo::db::sql
